import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { MemoryBackend } from "../app/backend/memory";
import { quietClient, signOutBackend, signedInBackend, withSession } from "../app/testing/backups";
import { useCreatorFollow, useFollowLists } from "./useCreatorFollow";

afterEach(() => signOutBackend());

const follows = (backend: MemoryBackend) =>
  backend.requests.filter((r) => r.name === "creator_follows" || r.name === "my_followers");

describe("following a creator", () => {
  it("offers nothing and reads nothing on the user's own page", async () => {
    const { backend, userId } = signedInBackend();
    const wrapper = withSession(quietClient());
    const hook = renderHook(() => useCreatorFollow(userId), { wrapper });
    await waitFor(() => expect(hook.result.current.signedIn).toBe(true));
    expect(hook.result.current.available).toBe(false);
    expect(follows(backend)).toEqual([]);
  });

  it("follows and unfollows another creator", async () => {
    const { backend } = signedInBackend();
    const creator = backend.addAccount({ email: "bob@example.com", password: "Secret123" });
    const hook = renderHook(() => useCreatorFollow(creator), {
      wrapper: withSession(quietClient()),
    });
    await waitFor(() => expect(hook.result.current.signedIn).toBe(true));
    await act(() => hook.result.current.toggle.mutateAsync());
    await waitFor(() => expect(hook.result.current.following).toBe(true));
    expect(backend.db.rows("creator_follows").map((r) => r.creator_id)).toEqual([creator]);
    await act(() => hook.result.current.toggle.mutateAsync());
    await waitFor(() => expect(hook.result.current.following).toBe(false));
    expect(backend.db.rows("creator_follows")).toEqual([]);
  });

  it("asks to sign in, and changes nothing, when nobody is signed in", async () => {
    const { backend } = signedInBackend();
    signOutBackend();
    const hook = renderHook(() => useCreatorFollow("someone"), {
      wrapper: withSession(quietClient()),
    });
    await expect(hook.result.current.toggle.mutateAsync()).rejects.toThrow(
      "Sign in to follow a creator.",
    );
    expect(follows(backend)).toEqual([]);
  });

  it("reads the followers on the user's own page only, the following of anyone", async () => {
    const { backend, userId } = signedInBackend();
    const other = backend.addAccount({ email: "bob@example.com", password: "Secret123" });
    const wrapper = withSession(quietClient());
    const theirs = renderHook(() => useFollowLists(other, false), { wrapper });
    await waitFor(() => expect(theirs.result.current.following.isSuccess).toBe(true));
    expect(backend.requests.some((r) => r.name === "my_followers")).toBe(false);
    const mine = renderHook(() => useFollowLists(userId, true), { wrapper });
    await waitFor(() => expect(mine.result.current.followers.isSuccess).toBe(true));
    expect(backend.requests.filter((r) => r.name === "my_followers")).toHaveLength(1);
  });
});
