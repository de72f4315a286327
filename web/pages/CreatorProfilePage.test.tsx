import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { MemoryBackend } from "../app/backend/memory";
import { initialNavigation, navigationStore } from "../app/navigation";
import { notificationStore } from "../app/notifications";
import { quietClient, signOutBackend, signedInBackend, withSession } from "../app/testing/backups";
import CreatorProfilePage from "./CreatorProfilePage";

afterEach(() => {
  cleanup();
  signOutBackend();
  notificationStore.setState({ notifications: [] });
});

async function creator(backend: MemoryBackend) {
  const service = backend.serviceClient();
  const author = backend.addAccount({ email: "bob@example.com", password: "Secret123" });
  await service.from("user_profiles").insert({
    user_id: author,
    display_name: "Bob",
    handle: "bob_makes",
    bio: "Raid frames for healers.",
    link_twitch: "https://www.twitch.tv/bob",
  });
  for (const [i, name, downloads] of [
    [1, "Alpha", 5],
    [2, "Beta", 50],
  ] as const) {
    await service.from("published_profiles").insert({
      user_id: author,
      slug: `ui-${i}`,
      name,
      game_version: "_retail_",
      visibility: "public",
      download_count: downloads,
      like_count: i,
      tags: ["Raiding"],
      published_at: `2026-01-0${i}T00:00:00Z`,
    });
  }
  return author;
}

const show = (id: string | null) => {
  navigationStore.setState({
    ...initialNavigation,
    history: ["explore", "creatorProfile"],
    historyIndex: 1,
    currentPage: "creatorProfile",
    activeCreatorId: id,
  });
  return render(<CreatorProfilePage />, { wrapper: withSession(quietClient()) });
};

describe("a creator's page", () => {
  it("shows another creator's identity, figures and listings, sorted as asked", async () => {
    const { backend } = signedInBackend();
    const author = await creator(backend);
    show(author);
    expect(await screen.findByRole("heading", { name: "Bob" })).toBeTruthy();
    expect(screen.getByText("@bob_makes")).toBeTruthy();
    expect(screen.getByText("Raid frames for healers.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Twitch" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Follow" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Back to Explore" })).toBeTruthy();
    expect(screen.getByText("55")).toBeTruthy();
    expect(document.title).toBe("Bob | Ondri");
    const names = () =>
      screen
        .getAllByRole("button", { name: /^Open (Alpha|Beta)$/ })
        .map((b) => b.getAttribute("aria-label"));
    expect(names()).toEqual(["Open Beta", "Open Alpha"]);
    fireEvent.change(screen.getByRole("combobox", { name: "Sort UIs" }), {
      target: { value: "name" },
    });
    expect(names()).toEqual(["Open Alpha", "Open Beta"]);
    fireEvent.change(screen.getByRole("searchbox", { name: "Search UIs..." }), {
      target: { value: "zzz" },
    });
    expect(screen.getByText("No UI matches these filters.")).toBeTruthy();
  });

  it("says when a creator has no public UI, and when none was chosen", async () => {
    const { backend } = signedInBackend();
    const other = backend.addAccount({ email: "eve@example.com", password: "Secret123" });
    show(other);
    expect(
      await screen.findByText("This creator has no public UIs. They may have taken them down."),
    ).toBeTruthy();
    cleanup();
    show(null);
    expect(screen.getByText("No creator was selected.")).toBeTruthy();
  });

  it("on the own page edits the identity with the handle and links cleaned", async () => {
    const { backend, userId } = signedInBackend();
    show(userId);
    fireEvent.click(await screen.findByRole("button", { name: "Edit profile" }));
    expect(screen.getByRole("button", { name: "Account settings" })).toBeTruthy();
    fireEvent.change(screen.getByRole("textbox", { name: "Handle" }), {
      target: { value: "My Name!" },
    });
    fireEvent.change(screen.getByRole("textbox", { name: "Twitch" }), {
      target: { value: "https://www.twitch.tv/streamer/?ref=x" },
    });
    fireEvent.change(screen.getByRole("textbox", { name: "YouTube" }), {
      target: { value: "@maker" },
    });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() =>
      expect(notificationStore.getState().notifications[0]?.title).toBe("Profile updated"),
    );
    expect(backend.db.rows("user_profiles").find((r) => r.user_id === userId)).toMatchObject({
      handle: "myname",
      link_twitch: "https://www.twitch.tv/streamer",
      link_youtube: "https://www.youtube.com/@maker",
    });
  });

  it("opens the follow lists from the figures; on the own page it switches and unfollows", async () => {
    const { backend, userId } = signedInBackend();
    const author = await creator(backend);
    const service = backend.serviceClient();
    const fan = backend.addAccount({ email: "fan@example.com", password: "Secret123" });
    await service
      .from("user_profiles")
      .insert({ user_id: fan, display_name: "Fan", handle: "fan" });
    await service.from("creator_follows").insert([
      { creator_id: userId, follower_id: fan },
      { creator_id: author, follower_id: userId },
    ]);
    show(userId);
    // The own page: the accounts following you, then the creators you follow.
    fireEvent.click(await screen.findByRole("button", { name: /^Followers: 1\./ }));
    let dialog = screen.getByRole("dialog", { name: "Followers" });
    expect(within(dialog).getByText("The accounts following you.")).toBeTruthy();
    expect(await within(dialog).findByText("Fan")).toBeTruthy();
    expect(within(dialog).getByText(/^@fan · /)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("tab", { name: /Following/ }));
    dialog = screen.getByRole("dialog", { name: "Following" });
    expect(
      within(dialog).getByText("The creators you follow. Their newest UIs appear on Explore."),
    ).toBeTruthy();
    fireEvent.click(await within(dialog).findByRole("button", { name: "Unfollow" }));
    await waitFor(() =>
      expect(notificationStore.getState().notifications[0]?.description).toBe(
        "You no longer follow Bob.",
      ),
    );
    expect(backend.db.rows("creator_follows").map((r) => r.creator_id)).toEqual([userId]);
    expect(
      await within(dialog).findByText(
        "You are not following anyone yet. Open a UI on Explore and follow its author to see their new UIs there.",
      ),
    ).toBeTruthy();
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("on another creator's page reads only whom they follow, never their followers", async () => {
    const { backend, userId } = signedInBackend();
    const author = await creator(backend);
    await backend
      .serviceClient()
      .from("creator_follows")
      .insert({ creator_id: author, follower_id: userId });
    show(author);
    await screen.findByRole("heading", { name: "Bob" });
    // The figure falls back to the listings' follower count and opens nothing.
    const followers = screen.getByText("Followers").closest(".listing-counter")!;
    expect(followers.tagName).toBe("DIV");
    fireEvent.click(
      screen.getByRole("button", { name: /^Following: 0\. Show the creators Bob follows/ }),
    );
    const dialog = screen.getByRole("dialog", { name: "Following" });
    expect(within(dialog).getByText("The creators Bob follows.")).toBeTruthy();
    expect(await within(dialog).findByText("Bob is not following anyone yet.")).toBeTruthy();
    expect(within(dialog).queryByRole("tab")).toBeNull();
    expect(backend.requests.map((r) => r.name)).not.toContain("my_followers");
    fireEvent.click(dialog.parentElement!);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
