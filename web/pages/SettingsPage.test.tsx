/** The Settings page's About section: the program's version and the Updates card. */
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBackendClient, resetBackendClient } from "../app/backend";
import { AuthProvider } from "../app/session";
import { signOutBackend, signedInBackend } from "../app/testing/backups";
import { installFakeShell, reject, type Handler } from "../app/testing/fakeShell";
import { kvFiles, savedProfile, storedLibrary } from "../app/testing/library";
import { renderPage, storeHandlers } from "../app/testing/pages";
import { resetAppSettingsMemory } from "../app/settings";
import { updateInstall } from "../app/update";
import { PROFILES_STORE_FILE } from "../app/sharing/profile";
import { resetLibrarySyncMemory } from "../hooks/useProfileLibrary";
import SettingsPage from "./SettingsPage";

let shell: ReturnType<typeof installFakeShell> | null = null;
beforeEach(() => updateInstall.setState({ phase: "idle", progress: null, error: null }));
afterEach(() => {
  shell?.remove();
  shell = null;
  resetBackendClient();
});

const flush = () =>
  act(async () => {
    for (let i = 0; i < 6; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });
const calls = (cmd: string) => shell!.calls.filter((c) => c.cmd === cmd).length;

async function openAbout(handlers: Record<string, Handler>) {
  installBackendClient(null, null);
  shell = installFakeShell({
    ...storeHandlers([]),
    "app.version": () => "1.6.0",
    "process.restart": () => null,
    ...handlers,
  });
  renderPage(
    <AuthProvider>
      <SettingsPage />
    </AuthProvider>,
  );
  fireEvent.click(screen.getByRole("tab", { name: /About/ }));
  await flush();
}

describe("the Settings page's Updates card", () => {
  it.each<[string, Handler, string]>([
    ["a feed with nothing newer", () => null, "Ondri is up to date."],
    [
      "a feed that cannot be reached",
      () => reject("updater: network request failed: Couldn't connect to server"),
      "Could not check for updates right now. Everything works as usual.",
    ],
    [
      "a check that failed otherwise, whose message is not shown",
      () => reject("The feed's signature key is unknown"),
      "Could not check for updates right now. Everything works as usual.",
    ],
  ])("with %s says so, and checks again on request", async (_name, check, text) => {
    await openAbout({ "updater.check": check });
    screen.getByText(text);
    expect(screen.queryByText(/signature key/)).toBeNull();
    screen.getByText("1.6.0");
    fireEvent.click(screen.getByRole("button", { name: "Check again" }));
    await flush();
    expect(calls("updater.check")).toBe(2);
    screen.getByText(text);
  });

  it("reads Development build when the version cannot be read", async () => {
    await openAbout({ "updater.check": () => null, "app.version": () => reject("no") });
    screen.getByText("Development build");
  });

  it("offers a newer release, follows its download and keeps the failure's text", async () => {
    let attempts = 0;
    let fail: () => void = () => {};
    await openAbout({
      "updater.check": () => ({ version: "1.7.0", date: null, body: "Faster restores." }),
      "updater.download_and_install": (args) => {
        attempts += 1;
        const channel = args.onEvent as string;
        shell!.send(channel, { event: "Started", data: { contentLength: 4 * 1_048_576 } });
        shell!.send(channel, { event: "Progress", data: { chunkLength: 1_048_576 } });
        // The first attempt fails with the updater's words, once let; the second without any.
        if (attempts > 1) return reject({});
        return new Promise((resolve) => {
          fail = () => resolve(reject("updater: the signature does not match"));
        });
      },
    });
    screen.getByText("Version 1.7.0 is available");
    screen.getByText("Faster restores.");
    fireEvent.click(screen.getByRole("button", { name: "Install and restart" }));
    await flush();
    screen.getByText("1.0 MB of 4.0 MB");
    screen.getByText("25%");
    expect(
      screen.getByRole("progressbar", { name: "Update download" }).getAttribute("aria-valuenow"),
    ).toBe("25");
    fail();
    await flush();
    screen.getByText("updater: the signature does not match");
    expect(screen.queryByRole("progressbar")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Install and restart" }));
    await flush();
    screen.getByText("The update could not be installed. Your current version is untouched.");
    expect(calls("process.restart")).toBe(0);
  });

  it("for a copy the package manager installed, names the release and who installs it", async () => {
    await openAbout({
      "updater.check": () => ({
        version: "1.7.0",
        date: null,
        body: "Faster restores.",
        packageManaged: true,
      }),
    });
    screen.getByText("Version 1.7.0 is available");
    screen.getByText("Faster restores.");
    screen.getByText(/Your system's package manager installs it/);
    screen.getByText(
      "Ondri checks once when it starts. Your system's package manager installs them.",
    );
    expect(screen.queryByRole("button", { name: "Install and restart" })).toBeNull();
    expect(calls("updater.download_and_install")).toBe(0);
  });

  it("restarts into the installed release", async () => {
    await openAbout({
      "updater.check": () => ({ version: "1.7.0", date: null, body: null }),
      "updater.download_and_install": () => null,
    });
    fireEvent.click(screen.getByRole("button", { name: "Install and restart" }));
    await flush();
    // Settings alone does not restart: the frame does, once no job runs.
    expect(updateInstall.getState().phase).toBe("waiting");
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Installing…" }).disabled).toBe(
      true,
    );
  });
});

describe("the Settings page's account figures", () => {
  afterEach(() => {
    cleanup();
    signOutBackend();
    resetAppSettingsMemory();
    resetLibrarySyncMemory();
  });

  const figure = (label: string) =>
    screen.getByText(label).closest(".settings-figure")!.querySelector(".settings-figure-value")!
      .textContent;

  it("counts the account's UIs after the first sync, and Sync now brings what the account has", async () => {
    const { backend } = signedInBackend();
    let release: () => void = () => {};
    const held = new Promise<void>((done) => (release = done));
    backend.gate = (record) => (record.name === "profile_library" ? held : Promise.resolve());
    const kv = kvFiles({
      [PROFILES_STORE_FILE]: {
        savedProfiles: storedLibrary([
          savedProfile({ id: "40000000-0000-4000-8000-000000000001", name: "Raid" }),
        ]),
      },
    });
    shell = installFakeShell({ ...storeHandlers([]), ...kv.handlers });
    renderPage(
      <AuthProvider>
        <SettingsPage />
      </AuthProvider>,
    );
    fireEvent.click(screen.getByRole("tab", { name: /Cloud Sync/ }));
    await screen.findByText("Comparing your library with your account…");
    expect(figure("UIs in your account")).toBe("—");
    screen.getByText("not looked yet");
    expect(figure("UI on this PC")).toBe("1");

    backend.gate = null;
    release();
    await waitFor(() => expect(figure("UI in your account")).toBe("1"));
    screen.getByText("after the last sync");
    screen.getByText(/^Last synced /);

    // Another PC added a UI to the account.
    const [row] = backend.db.rows("profile_library");
    backend.db.rows("profile_library").push({
      ...row!,
      id: "40000000-0000-4000-8000-000000000002",
      name: "Arena",
    });
    fireEvent.click(screen.getByRole("button", { name: "Sync now" }));
    await waitFor(() => expect(figure("UIs in your account")).toBe("2"));
    expect(figure("UIs on this PC")).toBe("2");
    const profiles = (kv.files[PROFILES_STORE_FILE]!.savedProfiles as { profiles: unknown[] })
      .profiles;
    expect(profiles).toHaveLength(2);
  });
});

describe("the Cloud Sync card signed out", () => {
  it("does not show keeping the library with an account as on when there is no account", async () => {
    installBackendClient(null, null);
    shell = installFakeShell({ ...storeHandlers([]) });
    renderPage(
      <AuthProvider>
        <SettingsPage />
      </AuthProvider>,
    );
    fireEvent.click(screen.getByRole("tab", { name: /Cloud Sync/ }));
    await flush();
    const toggle = screen.getByRole("switch", { name: "Keep my library with my account" });
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    expect((toggle as HTMLButtonElement).disabled).toBe(true);
  });
});
