import { afterEach, describe, expect, it, vi } from "vitest";
import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import {
  getBackendClient,
  installBackendClient,
  REMEMBER_ME_KEY,
  resetBackendClient,
  sessionStore,
} from "./backend";
import { MemoryBackend } from "./backend/memory";
import { notificationStore } from "./notifications";
import { AuthProvider, pendingEmailChange, useAuthContext } from "./session";
import {
  createSettingsSaver,
  defaultAppSettings,
  registerSettingsSaver,
  saveCloudSettings,
} from "./settings";

const KEY = "sb-test-auth-token";
const wrapper = ({ children }: { children: ReactNode }) => <AuthProvider>{children}</AuthProvider>;

function start(backend: MemoryBackend) {
  installBackendClient(backend.client({ storage: sessionStore, storageKey: KEY }), KEY);
  return renderHook(() => useAuthContext(), { wrapper });
}

function withAccount(options: { name?: string } = {}) {
  const backend = new MemoryBackend();
  const id = backend.addAccount({
    email: "alice@example.com",
    password: "Secret123",
    metadata: options.name ? { display_name: options.name } : {},
  });
  return { backend, id };
}

afterEach(() => {
  resetBackendClient();
  notificationStore.getState().clearAll();
  vi.useRealTimers();
});

describe("the saved sign-in", () => {
  it("stays in session storage only without 'Stay signed in', and a new start then finds nothing to miss", async () => {
    const { backend } = withAccount();
    const first = start(backend);
    await waitFor(() => expect(first.result.current.isInitializing).toBe(false));
    await act(() =>
      first.result.current.signIn({
        email: "alice@example.com",
        password: "Secret123",
        rememberMe: false,
      }),
    );
    expect(window.localStorage.getItem(REMEMBER_ME_KEY)).toBe("0");
    expect(window.localStorage.getItem(KEY)).toBeNull();
    expect(window.sessionStorage.getItem(KEY)).not.toBeNull();
    first.unmount();
    window.sessionStorage.clear(); // the web view closed
    const again = start(backend);
    await waitFor(() => expect(again.result.current.isInitializing).toBe(false));
    expect(again.result.current.session).toBeNull();
    expect(again.result.current.sessionWasRejected).toBe(false);
  });

  it("marks a saved sign-in that the service no longer accepts as rejected", async () => {
    const { backend, id } = withAccount();
    const first = start(backend);
    await waitFor(() => expect(first.result.current.isInitializing).toBe(false));
    await act(() =>
      first.result.current.signIn({
        email: "alice@example.com",
        password: "Secret123",
        rememberMe: true,
      }),
    );
    expect(window.localStorage.getItem(KEY)).not.toBeNull();
    first.unmount();
    backend.revokeSessions(id);
    const again = start(backend);
    await waitFor(() => expect(again.result.current.isInitializing).toBe(false));
    expect(again.result.current.session).toBeNull();
    expect(again.result.current.sessionWasRejected).toBe(true);
  });

  it("tells a sign-out the user asked for from one the service caused", async () => {
    const { backend, id } = withAccount();
    const view = start(backend);
    await waitFor(() => expect(view.result.current.isInitializing).toBe(false));
    await act(() =>
      view.result.current.signIn({
        email: "alice@example.com",
        password: "Secret123",
        rememberMe: true,
      }),
    );
    await act(() => view.result.current.signOut());
    expect(view.result.current.session).toBeNull();
    expect(view.result.current.sessionWasRejected).toBe(false);
    await act(() =>
      view.result.current.signIn({
        email: "alice@example.com",
        password: "Secret123",
        rememberMe: true,
      }),
    );
    backend.revokeSessions(id);
    // The provider's client finds out on its next read of the session, as a refused refresh.
    await act(async () => void (await getBackendClient().auth.getSession()));
    expect(view.result.current.session).toBeNull();
    expect(view.result.current.sessionWasRejected).toBe(true);
  });
});

describe("account operations", () => {
  it("signs in, bootstraps the profile from the metadata name and clears the error", async () => {
    const { backend, id } = withAccount({ name: "Alice" });
    const view = start(backend);
    await waitFor(() => expect(view.result.current.isInitializing).toBe(false));
    await act(() =>
      view.result.current.signIn({
        email: "alice@example.com",
        password: "Secret123",
        rememberMe: true,
      }),
    );
    expect(view.result.current.user?.id).toBe(id);
    await waitFor(() => expect(view.result.current.profile?.display_name).toBe("Alice"));
    expect(backend.db.rows("user_profiles").map((r) => r.display_name)).toEqual(["Alice"]);
  });

  it("answers needs-code for a session older than a day, and done with the e-mailed code", async () => {
    const { backend, id } = withAccount();
    const view = start(backend);
    await waitFor(() => expect(view.result.current.isInitializing).toBe(false));
    await act(() =>
      view.result.current.signIn({
        email: "alice@example.com",
        password: "Secret123",
        rememberMe: true,
      }),
    );
    backend.ageSessions(id);
    let answer: string | undefined;
    await act(async () => {
      answer = await view.result.current.changePassword({
        currentPassword: "Secret123",
        newPassword: "Newpass123",
        code: null,
      });
    });
    expect(answer).toBe("needs-code");
    const code = backend.lastCode("alice@example.com")!;
    await act(async () => {
      answer = await view.result.current.changePassword({
        currentPassword: "Secret123",
        newPassword: "Newpass123",
        code,
      });
    });
    expect(answer).toBe("done");
    await expect(
      view.result.current.changePassword({
        currentPassword: "wrong",
        newPassword: "Other123",
        code: "00000000",
      }),
    ).rejects.toThrow("Current password is incorrect.");
  });

  it("resets a forgotten password with the 8-digit code and signs in", async () => {
    const { backend } = withAccount();
    const view = start(backend);
    await waitFor(() => expect(view.result.current.isInitializing).toBe(false));
    await act(() => view.result.current.requestPasswordReset("alice@example.com"));
    const code = backend.lastCode("alice@example.com")!;
    expect(code).toMatch(/^\d{8}$/);
    await expect(
      view.result.current.completePasswordReset({
        email: "alice@example.com",
        code: "00000000",
        password: "Fresh1234",
      }),
    ).rejects.toThrow("Token has expired or is invalid");
    await act(() =>
      view.result.current.completePasswordReset({
        email: "alice@example.com",
        code,
        password: "Fresh1234",
      }),
    );
    expect(view.result.current.user?.email).toBe("alice@example.com");
  });

  it("fails every operation with the configuration message when no backend is configured", async () => {
    installBackendClient(null);
    const view = renderHook(() => useAuthContext(), { wrapper });
    expect(view.result.current.hasConfig).toBe(false);
    expect(view.result.current.isInitializing).toBe(false);
    await expect(
      view.result.current.signIn({ email: "a@b.c", password: "x", rememberMe: true }),
    ).rejects.toThrow("Supabase is not configured.");
    await expect(view.result.current.requestPasswordReset("a@b.c")).rejects.toThrow(
      "Supabase is not configured.",
    );
  });

  it("refuses to be read outside the provider", () => {
    expect(() => renderHook(() => useAuthContext())).toThrow(
      "useAuthContext must be used inside AuthProvider.",
    );
  });
});

describe("e-mail changes", () => {
  it("counts a change as expired 61 minutes after it was sent, and never with an unreadable time", () => {
    const now = Date.parse("2024-05-01T12:00:00Z");
    const account = (sentAt: string | undefined) => ({
      id: "x",
      created_at: "",
      user_metadata: {},
      new_email: "new@example.com",
      email_change_sent_at: sentAt,
    });
    expect(pendingEmailChange(account("2024-05-01T10:59:00Z"), now)?.expired).toBe(true);
    expect(pendingEmailChange(account("2024-05-01T11:30:00Z"), now)?.expired).toBe(false);
    expect(pendingEmailChange(account("yesterday"), now)).toEqual({
      email: "new@example.com",
      sentAt: null,
      expired: false,
    });
    expect(
      pendingEmailChange({ id: "x", created_at: "", user_metadata: {}, new_email: "  " }, now),
    ).toBeNull();
  });

  it("watches a pending change and announces the confirmed address", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { backend, id } = withAccount();
    const view = start(backend);
    await waitFor(() => expect(view.result.current.isInitializing).toBe(false));
    await act(() =>
      view.result.current.signIn({
        email: "alice@example.com",
        password: "Secret123",
        rememberMe: true,
      }),
    );
    await act(() => view.result.current.changeEmail("new@example.com"));
    expect(pendingEmailChange(view.result.current.user)?.email).toBe("new@example.com");
    backend.confirmEmailChange(id);
    await act(() => vi.advanceTimersByTimeAsync(15_000));
    await waitFor(() => expect(view.result.current.user?.email).toBe("new@example.com"));
    expect(
      notificationStore.getState().notifications.map((n) => [n.title, n.description]),
    ).toContainEqual(["Email address confirmed", "This account now uses new@example.com."]);
  });
});

describe("settings waiting to be saved when the account goes", () => {
  it("sends a change made just before signing out while the session can still write it", async () => {
    const { backend, id } = withAccount();
    const view = start(backend);
    await waitFor(() => expect(view.result.current.isInitializing).toBe(false));
    await act(() =>
      view.result.current.signIn({
        email: "alice@example.com",
        password: "Secret123",
        rememberMe: false,
      }),
    );
    const saver = createSettingsSaver(
      (userId, settings) => saveCloudSettings(getBackendClient(), userId, settings),
      () => {},
    );
    const unregister = registerSettingsSaver(saver);
    saver.schedule(id, { ...defaultAppSettings, discordWebhookEnabled: true });
    await act(() => view.result.current.signOut());
    unregister();
    expect(view.result.current.session).toBeNull();
    const saved = backend.db.rows("user_settings").find((r) => r.user_id === id);
    expect(saved?.discord_webhook_enabled).toBe(true);
  });
});
