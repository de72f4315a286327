import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { installBackendClient, resetBackendClient } from "../backend";
import { MemoryBackend } from "../backend/memory";
import { notificationStore } from "../notifications";
import { installFakeShell } from "../testing/fakeShell";
import {
  OWNED_CHARACTERS_KEY,
  cacheOwnedCharacters,
  characterKey,
  classColour,
  fetchOwnedCharacters,
  isConnectionExpired,
  readOwnedCharacters,
  resetMinuteTimer,
  resetRenewalAttempt,
  useBlizzardAutoRenewal,
  useBlizzardConnection,
} from "./blizzard";
import { handleDeepLink } from "./deepLinks";

const ALICE = "00000000-0000-4000-8000-0000000000a1";
const priest = {
  character: "Aelin",
  realm: "Silvermoon",
  level: 80,
  className: "Priest",
  classId: 5,
  race: "Human",
  faction: "Alliance",
};

function setup() {
  const backend = new MemoryBackend();
  backend.addAccount({ id: ALICE, email: "alice@example.com", password: "Password1" });
  installBackendClient(backend.clientAs({ role: "authenticated", userId: ALICE }), null);
  return backend;
}

function connect(backend: MemoryBackend, expiresAt: string) {
  backend.db.rows("blizzard_connections").push({
    user_id: ALICE,
    region: "eu",
    battletag: "Alice#1",
    connected_at: "2024-05-01T10:00:00+00:00",
    token_expires_at: expiresAt,
    access_token: "t",
  });
}

function wrapper(client = new QueryClient({ defaultOptions: { queries: { retry: false } } })) {
  return ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
}

afterEach(() => {
  resetBackendClient();
  resetMinuteTimer();
  resetRenewalAttempt();
  notificationStore.getState().clearAll();
  vi.useRealTimers();
});

describe("owned characters", () => {
  it.each([
    ["a valid list", [priest], true],
    [
      "nulls where allowed",
      [{ ...priest, level: null, className: null, classId: null, race: null, faction: null }],
      true,
    ],
    ["a level that is a text", [priest, { ...priest, level: "80" }], false],
    ["a missing member", [{ character: "A", realm: "B" }], false],
    ["not a list", { characters: [] }, false],
  ])("%s", (_what, value, valid) => {
    expect(readOwnedCharacters(value) !== null).toBe(valid);
  });

  it("joins realm and character trimmed and lower-cased, and colours classes by id", () => {
    expect(characterKey("  Silvermoon ", "AeLin")).toBe("silvermoon/aelin");
    expect([classColour(5), classColour(6), classColour(14), classColour(null)]).toEqual([
      "#FFFFFF",
      "#C41E3A",
      null,
      null,
    ]);
  });

  it("answers the cache with needsReconnect when the sign-in ran out, and nothing when not connected", async () => {
    const backend = setup();
    expect(await fetchOwnedCharacters()).toEqual({
      characters: [],
      needsReconnect: false,
      fetchedAt: null,
    });
    connect(backend, "2000-01-01T00:00:00+00:00");
    expect(await fetchOwnedCharacters()).toEqual({
      characters: [],
      needsReconnect: true,
      fetchedAt: null,
    });
    cacheOwnedCharacters([priest], "2024-05-01T10:00:00.000Z");
    expect(await fetchOwnedCharacters()).toEqual({
      characters: [priest],
      needsReconnect: true,
      fetchedAt: "2024-05-01T10:00:00.000Z",
    });
  });

  it("caches a fetched list but never an empty one", async () => {
    const backend = setup();
    connect(backend, "2999-01-01T00:00:00+00:00");
    backend.characters.set(ALICE, []);
    await fetchOwnedCharacters();
    expect(window.localStorage.getItem(OWNED_CHARACTERS_KEY)).toBeNull();
    backend.characters.set(ALICE, [priest]);
    const list = await fetchOwnedCharacters();
    expect(list.characters).toEqual([priest]);
    const cached = JSON.parse(window.localStorage.getItem(OWNED_CHARACTERS_KEY)!) as {
      characters: unknown;
    };
    expect(cached.characters).toEqual([priest]);
    backend.characters.set(ALICE, [{ ...priest, level: "80" }]);
    await expect(fetchOwnedCharacters()).rejects.toThrow(
      "The character service returned an invalid response.",
    );
  });
});

describe("expiry", () => {
  it("counts only once a minute boundary at or after the expiry has been reached", () => {
    const expires = Date.parse("2024-05-02T10:00:30Z");
    const connection = {
      region: "eu",
      battletag: "",
      connectedAt: "",
      tokenExpiresAt: new Date(expires).toISOString(),
    };
    expect(isConnectionExpired(connection, Date.parse("2024-05-02T10:00:00Z"))).toBe(false);
    expect(isConnectionExpired(connection, Date.parse("2024-05-02T10:01:00Z"))).toBe(true);
    expect(isConnectionExpired(null, Date.now())).toBe(false);
  });

  it("turns expired on the shared minute tick after the expiry, not before", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    vi.setSystemTime(new Date("2024-05-02T10:00:10Z"));
    const backend = setup();
    connect(backend, "2024-05-02T10:00:40+00:00");
    const { result } = renderHook(() => useBlizzardConnection(true), { wrapper: wrapper() });
    await waitFor(() => expect(result.current.linked).not.toBeNull());
    expect(result.current.isExpired).toBe(false);
    // 10:00:50: past the expiry, but the shared minute has not ticked yet.
    await act(() => vi.advanceTimersByTimeAsync(40_000));
    expect(result.current.isExpired).toBe(false);
    // 10:01:10: the tick brings the minute 10:01, which is after the expiry.
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    expect(result.current.isExpired).toBe(true);
  });
});

describe("the Battle.net connected link", () => {
  it("is announced only once the connection read again is linked", async () => {
    const backend = setup();
    const client = new QueryClient();
    await handleDeepLink("ondri://blizzard?status=connected", client);
    expect(notificationStore.getState().notifications).toEqual([]);
    connect(backend, "2999-01-01T00:00:00+00:00");
    await handleDeepLink("ondri://blizzard?status=connected", client);
    expect(
      notificationStore.getState().notifications.map((n) => [n.tone, n.title, n.description]),
    ).toEqual([
      [
        "success",
        "Battle.net connected",
        "Your characters are being read now — you can close the browser tab.",
      ],
    ]);
  });

  it("finishes a signed-in link only with this program's own sign-in: another's connects nothing", async () => {
    const backend = setup();
    await handleDeepLink(
      "ondri://blizzard?status=signed-in&claim=somebody-elses",
      new QueryClient(),
    );
    expect(backend.db.rows("blizzard_connections")).toEqual([]);
    const [failure] = notificationStore.getState().notifications;
    expect([failure?.tone, failure?.title]).toEqual(["error", "Battle.net could not be connected"]);
    expect(failure?.description).toMatch(/was not started from this Ondri/);
  });

  it("announces a failure with its message, or the fallback", async () => {
    setup();
    const client = new QueryClient();
    await handleDeepLink("ondri://battlenet?status=failed", client);
    await handleDeepLink("ondri://blizzard?status=failed&message=Access%20denied", client);
    expect(notificationStore.getState().notifications.map((n) => n.description)).toEqual([
      "Access denied",
      "Nothing was saved. Try again from Account.",
    ]);
  });
});

describe("renewal at start", () => {
  beforeEach(() => vi.useFakeTimers());

  const renew = (props: { region: string | null; isExpired: boolean; enabled: boolean }) => {
    setup();
    return renderHook((p) => useBlizzardAutoRenewal(p), {
      initialProps: props,
      wrapper: wrapper(),
    });
  };

  it("shows the window and says so after 6 s without a result", async () => {
    const shell = installFakeShell({
      open_blizzard_signin: () => null,
      show_blizzard_signin: () => null,
      close_blizzard_signin: () => null,
    });
    renew({ region: "eu", isExpired: true, enabled: true });
    await act(() => vi.advanceTimersByTimeAsync(5_900));
    expect(shell.calls.map((c) => c.cmd)).toEqual(["open_blizzard_signin"]);
    expect(String(shell.calls[0]!.args.url)).toMatch(/^https:\/\/oauth\.battle\.net\//);
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(shell.calls.map((c) => c.cmd)).toEqual(["open_blizzard_signin", "show_blizzard_signin"]);
    expect(notificationStore.getState().notifications[0]?.title).toBe(
      "Battle.net wants you to sign in",
    );
    shell.remove();
  });

  it("neither shows the window nor says anything when the sign-in ends within 6 s", async () => {
    const shell = installFakeShell({
      open_blizzard_signin: () => null,
      show_blizzard_signin: () => null,
    });
    renew({ region: "eu", isExpired: true, enabled: true });
    await act(() => vi.advanceTimersByTimeAsync(3_000));
    act(() => shell.emit("blizzard-signin-finished", { status: "connected" }));
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(shell.calls.map((c) => c.cmd)).toEqual(["open_blizzard_signin"]);
    expect(notificationStore.getState().notifications).toEqual([]);
    shell.remove();
  });

  it("warns when the window reports a failure, and renews once per run", async () => {
    const shell = installFakeShell({ open_blizzard_signin: () => null });
    const view = renew({ region: "eu", isExpired: true, enabled: true });
    await act(() => vi.advanceTimersByTimeAsync(100));
    act(() => shell.emit("blizzard-signin-finished", { status: "failed" }));
    expect(notificationStore.getState().notifications[0]?.title).toBe(
      "Battle.net could not renew itself",
    );
    view.rerender({ region: "eu", isExpired: false, enabled: true });
    view.rerender({ region: "eu", isExpired: true, enabled: true });
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(shell.calls.filter((c) => c.cmd === "open_blizzard_signin")).toHaveLength(1);
    shell.remove();
  });

  it.each([
    ["the setting is off", { region: "eu", isExpired: true, enabled: false }, true],
    ["no region", { region: null, isExpired: true, enabled: true }, true],
    ["not expired", { region: "eu", isExpired: false, enabled: true }, true],
    ["outside the desktop application", { region: "eu", isExpired: true, enabled: true }, false],
  ])("does nothing when %s", async (_what, props, desktop) => {
    const shell = desktop ? installFakeShell({}) : null;
    renew(props);
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(shell?.calls ?? []).toEqual([]);
    shell?.remove();
  });
});
