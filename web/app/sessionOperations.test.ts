import { afterEach, describe, expect, it } from "vitest";
import { waitFor } from "@testing-library/react";
import type { BackendClient, Session } from "./backend/client";
import { MemoryBackend } from "./backend/memory";
import { PROFILE_OLD_DATABASE, type UserProfile } from "./account/profiles";
import {
  changeEmail,
  followProfile,
  providerContext,
  refreshProfile,
  signIn,
  signOut,
  signUp,
  startSession,
  updateProfile,
  watchEmailChange,
  type SessionContext,
} from "./sessionOperations";

/** A context over `client` that keeps what the operations set, as the provider's state would. */
function recorder(client: BackendClient) {
  const state = {
    session: null as Session | null,
    profile: null as UserProfile | null,
    lastError: null as string | null,
    rejected: false,
    initializing: true,
  };
  const apply = <T>(update: T | ((current: T) => T), current: T): T =>
    typeof update === "function" ? (update as (current: T) => T)(current) : update;
  const context: SessionContext = {
    client: () => client,
    session: () => state.session,
    signOutExpected: { current: false },
    setSession: (update) => void (state.session = apply(update, state.session)),
    setProfile: (profile) => void (state.profile = profile),
    setLastError: (update) => void (state.lastError = apply(update, state.lastError)),
    setSessionWasRejected: (rejected) => void (state.rejected = rejected),
    setIsInitializing: (initializing) => void (state.initializing = initializing),
  };
  return { state, context };
}

function withAlice(name?: string) {
  const backend = new MemoryBackend();
  const id = backend.addAccount({
    email: "alice@example.com",
    password: "Secret123",
    metadata: name ? { display_name: name } : {},
  });
  return { backend, id, ...recorder(backend.client()) };
}

const alice = { email: "alice@example.com", password: "Secret123", rememberMe: true };

const stops: (() => void)[] = [];
afterEach(() => {
  for (const stop of stops.splice(0)) stop();
});

describe("the session's start", () => {
  it.each([
    { saved: true, rejected: true },
    { saved: false, rejected: false },
  ])(
    "with nothing stored and a saved sign-in on disk $saved: rejected $rejected",
    async ({ saved, rejected }) => {
      const { context, state } = withAlice();
      stops.push(startSession(context, saved));
      await waitFor(() => expect(state.initializing).toBe(false));
      expect(state).toMatchObject({ session: null, rejected, lastError: null });
    },
  );

  it("keeps a failed read of the stored session as the last error, signed out", async () => {
    const { backend, context, state } = withAlice();
    const client = backend.client();
    client.auth.getSession = () => Promise.reject(new TypeError("Failed to fetch"));
    stops.push(startSession({ ...context, client: () => client }, false));
    await waitFor(() => expect(state.initializing).toBe(false));
    expect(state).toMatchObject({ session: null, profile: null, lastError: "Failed to fetch" });
  });

  it("follows the client's events until stopped, and tells an asked sign-out from a refused one", async () => {
    const { backend, id, context, state } = withAlice();
    const stop = startSession(context, false);
    await waitFor(() => expect(state.initializing).toBe(false));
    await signIn(context, alice);
    await signOut(context);
    await waitFor(() => expect(state.session).toBeNull());
    expect(state.rejected).toBe(false);

    await signIn(context, alice);
    expect(context.signOutExpected.current).toBe(false);
    backend.revokeSessions(id);
    await context.client().auth.getSession();
    await waitFor(() => expect(state.rejected).toBe(true));

    stop();
    await signIn(context, alice);
    await signOut(context);
    expect(state.session?.user.id).toBe(id);
  });
});

describe("the account operations", () => {
  it.each([
    { confirmation: true, signedIn: false, profile: null },
    { confirmation: false, signedIn: true, profile: "Bob" },
  ])(
    "signs up with a confirmation asked $confirmation: signed in $signedIn",
    async ({ confirmation, signedIn, profile }) => {
      const { backend, context, state } = withAlice();
      backend.requireConfirmation = confirmation;
      state.lastError = "earlier";
      const answer = await signUp(context, {
        email: "bob@example.com",
        password: "Secret123",
        displayName: "Bob",
      });
      expect(answer).toEqual({ signedIn });
      expect(state.profile?.display_name ?? null).toBe(profile);
      expect(state.lastError).toBeNull();
    },
  );

  it("signs in with the session and the profile made from the account's name", async () => {
    const { id, context, state } = withAlice("Alice");
    await signIn(context, alice);
    expect(state.session?.user.id).toBe(id);
    expect(state.profile?.display_name).toBe("Alice");
  });

  it("puts a requested address into the session's account, and into no session when signed out", async () => {
    const { context, state } = withAlice();
    await signIn(context, alice);
    await changeEmail(context, "new@example.com");
    expect(state.session?.user.new_email).toBe("new@example.com");
    state.session = null;
    await changeEmail(context, "other@example.com").catch(() => undefined);
    expect(state.session).toBeNull();
  });

  it("refuses a profile save when signed out, and a refresh then clears the profile", async () => {
    const { context, state } = withAlice("Alice");
    await expect(updateProfile(context, { displayName: "Al", avatarUrl: null })).rejects.toThrow(
      "You must be signed in to update your profile.",
    );
    state.profile = { display_name: "stale" } as UserProfile;
    await refreshProfile(context);
    expect(state.profile).toBeNull();
  });
});

describe("following a session", () => {
  it.each([
    { before: "Saving failed.", after: null },
    { before: PROFILE_OLD_DATABASE, after: PROFILE_OLD_DATABASE },
  ])("reads the profile and leaves the last error $before as $after", async ({ before, after }) => {
    const { backend, id, context, state } = withAlice("Alice");
    state.lastError = before;
    stops.push(followProfile(context, backend.account(id)!));
    await waitFor(() => expect(state.profile?.display_name).toBe("Alice"));
    expect(state.lastError).toBe(after);
  });

  it("watches no address change when none waits, or when its link has expired", () => {
    const { backend, id, context } = withAlice();
    expect(watchEmailChange(context, backend.account(id)!)).toBeUndefined();
    backend.setEmailChange(id, "new@example.com", new Date(Date.now() - 61 * 60_000).toISOString());
    expect(watchEmailChange(context, backend.account(id)!)).toBeUndefined();
  });
});

describe("a provider's context", () => {
  it("answers the committed session, and sets nothing once the provider has gone", async () => {
    const { backend, id } = withAlice();
    const set: string[] = [];
    const context = providerContext(
      {
        setSession: () => set.push("session"),
        setProfile: () => set.push("profile"),
        setLastError: () => set.push("error"),
        setSessionWasRejected: () => set.push("rejected"),
        setIsInitializing: () => set.push("initializing"),
      },
      () => backend.client(),
    );
    const session = backend.issueSession(id);
    context.committed(session);
    expect(context.session()).toBe(session);
    context.mounted(false);
    await signIn(context, alice);
    await refreshProfile(context);
    expect(set).toEqual([]);
  });
});
