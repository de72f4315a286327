import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { installBackendClient, resetBackendClient, sessionStore } from "../app/backend";
import { MemoryBackend } from "../app/backend/memory";
import { AuthProvider } from "../app/session";
import { resetAppSettingsMemory, type AppSettings } from "../app/settings";
import AccountPage from "./AccountPage";
import SettingsPage from "./SettingsPage";

const KEY = "sb-test-auth-token";

function show(page: ReactNode, backend: MemoryBackend | null) {
  installBackendClient(
    backend ? backend.client({ storage: sessionStore, storageKey: KEY }) : null,
    backend ? KEY : null,
  );
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <AuthProvider>{page}</AuthProvider>
    </QueryClientProvider>,
  );
}

function signedIn() {
  const backend = new MemoryBackend();
  const id = backend.addAccount({
    email: "alice@example.com",
    password: "Secret123",
    metadata: { display_name: "Alice" },
  });
  sessionStore.setItem(KEY, JSON.stringify(backend.issueSession(id)));
  return { backend, id };
}

/** The settings record as the page left it in local storage. */
function storedSettings(): AppSettings {
  return JSON.parse(window.localStorage.getItem("ondri.settings.v1")!) as AppSettings;
}

afterEach(() => {
  resetBackendClient();
  resetAppSettingsMemory();
  vi.useRealTimers();
});

describe("the account page", () => {
  it("says the build has no backend and sends nothing", () => {
    show(<AccountPage />, null);
    expect(screen.getByText(/no backend configured/)).toBeTruthy();
    expect(screen.getByLabelText<HTMLInputElement>("Email").disabled).toBe(true);
  });

  it("signs in and shows the account", async () => {
    const backend = new MemoryBackend();
    backend.addAccount({
      email: "alice@example.com",
      password: "Secret123",
      metadata: { display_name: "Alice" },
    });
    show(<AccountPage />, backend);
    const user = userEvent.setup();
    await waitFor(() =>
      expect(screen.getByLabelText<HTMLInputElement>("Email").disabled).toBe(false),
    );
    await user.type(screen.getByLabelText("Email"), " alice@example.com ");
    await user.type(screen.getByLabelText("Password"), "wrong");
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    await screen.findByText("Login failed: Invalid credentials or account state.");
    await user.clear(screen.getByLabelText("Password"));
    await user.type(screen.getByLabelText("Password"), "Secret123");
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    await screen.findByText("Login successful.");
    await screen.findByText("Alice · alice@example.com");
  });

  it("answers a mistyped address with the backend's message instead of the web view's own check", async () => {
    // The web view shows no bubble for a field it finds invalid: the form must still submit.
    const backend = new MemoryBackend();
    show(<AccountPage />, backend);
    const user = userEvent.setup();
    await waitFor(() =>
      expect(screen.getByLabelText<HTMLInputElement>("Email").disabled).toBe(false),
    );
    await user.type(screen.getByLabelText("Email"), "alice@example.comalice@example.com");
    await user.type(screen.getByLabelText("Password"), "Secret123");
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    await screen.findByText("Login failed: Invalid credentials or account state.");
  });

  it("checks a new password before registering, then asks to confirm the address", async () => {
    const backend = new MemoryBackend();
    show(<AccountPage />, backend);
    const user = userEvent.setup();
    await user.click(await screen.findByRole("tab", { name: "Register" }));
    await user.type(screen.getByLabelText("Email"), "new@example.com");
    await user.type(screen.getByLabelText("Password"), "lowercase1");
    await user.type(screen.getByLabelText("Confirm password"), "lowercase1");
    await user.click(screen.getByRole("button", { name: "Create account" }));
    await screen.findByText("Password needs an uppercase letter.");
    expect(screen.getByLabelText("Password").getAttribute("aria-invalid")).toBe("true");
    expect(backend.findByEmail("new@example.com")).toBeUndefined();
    await user.clear(screen.getByLabelText("Password"));
    await user.type(screen.getByLabelText("Password"), "Uppercase1");
    await user.clear(screen.getByLabelText("Confirm password"));
    await user.type(screen.getByLabelText("Confirm password"), "Uppercase1");
    await user.click(screen.getByRole("button", { name: "Create account" }));
    await screen.findByText(/a confirmation link is on its way/);
    expect(screen.getByRole("heading", { name: "Sign in" })).toBeTruthy();
    expect(screen.getByLabelText<HTMLInputElement>("Email").value).toBe("new@example.com");
  });

  it("says the account is signed in when the backend asks no confirmation", async () => {
    const backend = new MemoryBackend();
    backend.requireConfirmation = false;
    show(<AccountPage />, backend);
    const user = userEvent.setup();
    await user.click(await screen.findByRole("tab", { name: "Register" }));
    await user.type(screen.getByLabelText("Email"), "nova@example.com");
    await user.type(screen.getByLabelText("Display name"), "Nova");
    await user.type(screen.getByLabelText("Password"), "Uppercase1");
    await user.type(screen.getByLabelText("Confirm password"), "Uppercase1");
    await user.click(screen.getByRole("button", { name: "Create account" }));
    await screen.findByText("Nova · nova@example.com");
    expect(screen.getByText("Your account is ready, and you are signed in.")).toBeTruthy();
    expect(screen.queryByText(/a confirmation link is on its way/)).toBeNull();
  });

  it("resets a forgotten password from the sign-in's address with the same rules as a new one", async () => {
    const backend = new MemoryBackend();
    backend.addAccount({ email: "alice@example.com", password: "Secret123" });
    show(<AccountPage />, backend);
    const user = userEvent.setup();
    await waitFor(() =>
      expect(screen.getByLabelText<HTMLInputElement>("Email").disabled).toBe(false),
    );
    await user.type(screen.getByLabelText("Email"), "alice@example.com");
    await user.click(screen.getByRole("button", { name: "Forgot your password?" }));
    expect(screen.getByRole("heading", { name: "Reset your password" })).toBeTruthy();
    expect(screen.getByLabelText<HTMLInputElement>("Email").value).toBe("alice@example.com");
    await user.click(screen.getByRole("button", { name: "Send reset code" }));
    await screen.findByText("If that address has an account, a 8-digit code is on its way.");
    expect(screen.getByLabelText<HTMLInputElement>("Email").readOnly).toBe(true);
    await user.type(
      screen.getByLabelText("Code from the email"),
      backend.lastCode("alice@example.com")!,
    );
    await user.type(screen.getByLabelText("New password"), "Another123");
    await user.type(screen.getByLabelText("Confirm new password"), "Another12");
    await user.click(screen.getByRole("button", { name: "Set new password" }));
    await screen.findByText("The two passwords do not match.");
    expect(screen.getByLabelText("Confirm new password").getAttribute("aria-invalid")).toBe("true");
    await user.type(screen.getByLabelText("Confirm new password"), "3");
    await user.click(screen.getByRole("button", { name: "Set new password" }));
    await screen.findByText("Password changed. You are signed in.");
    await screen.findByText("alice · alice@example.com");
  });

  it("changes the address through a link, and keeps the sign-in's address after signing out", async () => {
    const backend = new MemoryBackend();
    backend.addAccount({
      email: "alice@example.com",
      password: "Secret123",
      metadata: { display_name: "Alice" },
    });
    show(<AccountPage />, backend);
    const user = userEvent.setup();
    await waitFor(() =>
      expect(screen.getByLabelText<HTMLInputElement>("Email").disabled).toBe(false),
    );
    await user.type(screen.getByLabelText("Email"), "alice@example.com");
    await user.type(screen.getByLabelText("Password"), "Secret123");
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    await screen.findByText("Alice · alice@example.com");
    await user.click(screen.getAllByRole("button", { name: "Change" })[0]!);
    await user.type(screen.getByLabelText("New email address"), "ally@example.com");
    await user.click(screen.getByRole("button", { name: "Send confirmation" }));
    await screen.findByText(/^Confirmation sent to ally@example.com\./);
    expect(screen.queryByLabelText("New email address")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Sign out" }));
    await screen.findByText("You are signed out.");
    expect(screen.getByRole("heading", { name: "Sign in" })).toBeTruthy();
    expect(screen.getByLabelText<HTMLInputElement>("Email").value).toBe("alice@example.com");
    expect(screen.getByLabelText<HTMLInputElement>("Password").value).toBe("");
  });

  it("asks for the e-mailed code when the session is old, then changes the password", async () => {
    const { backend, id } = signedIn();
    backend.ageSessions(id);
    show(<AccountPage />, backend);
    const user = userEvent.setup();
    await screen.findByText("Alice · alice@example.com");
    const changes = screen.getAllByRole("button", { name: "Change" });
    await user.click(changes[1]!);
    await user.type(screen.getByLabelText("Current password"), "Secret123");
    await user.type(screen.getByLabelText("New password"), "Another123");
    await user.type(screen.getByLabelText("Confirm new password"), "Another123");
    await user.click(screen.getByRole("button", { name: "Change password" }));
    await screen.findByText(/more than a day old/);
    await user.type(
      screen.getByLabelText("Code from the email"),
      backend.lastCode("alice@example.com")!,
    );
    await user.click(screen.getByRole("button", { name: "Change password" }));
    await screen.findByText("Password changed.");
  });

  it("deletes the account only after the password and DELETE, in any case, with blanks around it", async () => {
    const { backend } = signedIn();
    show(<AccountPage />, backend);
    const user = userEvent.setup();
    await screen.findByText("Alice · alice@example.com");
    await user.click(screen.getByRole("button", { name: "Delete account" }));
    const dialog = screen.getByRole("dialog", { name: "Delete your account" });
    const confirm = () =>
      screen.getByRole<HTMLButtonElement>("button", { name: "Delete my account" });
    await user.type(screen.getByLabelText("Type DELETE to confirm"), " delete ");
    expect(confirm().disabled).toBe(true);
    await user.type(screen.getByLabelText("Your password"), "wrong");
    expect(confirm().disabled).toBe(false);
    await user.click(confirm());
    await screen.findByText("That password is not right.");
    expect(dialog.isConnected).toBe(true);
    await user.clear(screen.getByLabelText("Your password"));
    await user.type(screen.getByLabelText("Your password"), "Secret123");
    await user.click(confirm());
    await screen.findByText("Your account is gone.");
    expect(backend.findByEmail("alice@example.com")).toBeUndefined();
  });
});

describe("the settings page", () => {
  it("moves between sections with the arrow keys, Home and End, without wrapping round", async () => {
    show(<SettingsPage />, null);
    const tab = (name: string) => screen.getByRole("tab", { name: new RegExp(name) });
    tab("Game & Paths").focus();
    fireEvent.keyDown(tab("Game & Paths"), { key: "ArrowUp" });
    expect(tab("Game & Paths").getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(tab("Game & Paths"), { key: "End" });
    expect(tab("About").getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(tab("About"), { key: "ArrowDown" });
    expect(tab("About").getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement).toBe(tab("About"));
    fireEvent.keyDown(tab("About"), { key: "Home" });
    expect(tab("Game & Paths").getAttribute("aria-selected")).toBe("true");
    expect(tab("About").getAttribute("tabindex")).toBe("-1");
  });

  it("saves a switched-off library sync to the account copy once the changes pause", async () => {
    const { backend, id } = signedIn();
    show(<SettingsPage />, backend);
    const user = userEvent.setup();
    await user.click(screen.getByRole("tab", { name: /Cloud Sync/ }));
    const toggle = await screen.findByRole("switch", { name: "Keep my library with my account" });
    await waitFor(() => expect((toggle as HTMLButtonElement).disabled).toBe(false));
    await user.click(toggle);
    expect(storedSettings().cloudSyncEnabled).toBe(false);
    await waitFor(() =>
      expect(
        backend.db.rows("user_settings").find((r) => r.user_id === id)?.cloud_sync_enabled,
      ).toBe(false),
    );
  });

  it("sends one save of the whole address when it is typed fast", async () => {
    const { backend } = signedIn();
    show(<SettingsPage />, backend);
    const user = userEvent.setup();
    await user.click(screen.getByRole("tab", { name: /Discord/ }));
    await waitFor(() =>
      expect(
        backend.requests.some((r) => r.name === "user_settings" && r.action === "select"),
      ).toBe(true),
    );
    const address = "https://discord.com/api/webhooks/123/abc";
    await user.type(screen.getByLabelText("Webhook URL"), address);
    await waitFor(() =>
      expect(
        backend.requests.filter((r) => r.name === "user_settings" && r.action === "upsert"),
      ).toHaveLength(1),
    );
    await act(() => new Promise((done) => setTimeout(done, 700)));
    const saves = backend.requests.filter(
      (r) => r.name === "user_settings" && r.action === "upsert",
    );
    expect(saves).toHaveLength(1);
    expect(backend.db.rows("user_settings")[0]?.discord_webhook_url).toBe(address);
  });

  it("keeps the settings locally, without a word, when the account has no settings table", async () => {
    const { backend } = signedIn();
    backend.fail((r) => r.name === "user_settings", {
      code: "42P01",
      message: 'relation "public.user_settings" does not exist',
    });
    show(<SettingsPage />, backend);
    const user = userEvent.setup();
    await user.click(screen.getByRole("tab", { name: /Cloud Sync/ }));
    const toggle = await screen.findByRole("switch", { name: "Auto-upload backups" });
    await waitFor(() => expect((toggle as HTMLButtonElement).disabled).toBe(false));
    await user.click(toggle);
    // The account copy was tried (and refused), then its answer had a moment to show.
    await waitFor(() =>
      expect(
        backend.requests.some((r) => r.name === "user_settings" && r.action === "upsert"),
      ).toBe(true),
    );
    await act(() => new Promise((done) => setTimeout(done, 700)));
    expect(screen.queryByText(/failed/i)).toBeNull();
    expect(storedSettings().cloudSyncAutoUploadBackups).toBe(true);
  });
});
