/**
 * Publishing from the editor's page on the in-memory backend: the native core is the fake shell
 * (its export and upload jobs end at their first poll), the backend's rows and storage are real.
 */
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ExportJob, InstalledAddon, SavedVariablesFile } from "../../app/commands";
import { MemoryBackend } from "../../app/backend/memory";
import { notificationStore } from "../../app/notifications";
import { resetAppSettingsMemory, writeAppSettings, defaultAppSettings } from "../../app/settings";
import { signOutBackend, signedInBackend } from "../../app/testing/backups";
import { installFakeShell, type Handler } from "../../app/testing/fakeShell";
import { kvFiles, savedProfile, storedLibrary } from "../../app/testing/library";
import {
  RETAIL,
  installationState,
  installedAddon,
  renderPage,
  wtfScan,
} from "../../app/testing/pages";
import { AuthProvider } from "../../app/session";
import { PROFILES_STORE_FILE, type SavedProfile } from "../../app/sharing/profile";
import { PACKAGES_BUCKET } from "../../app/sharing/listingWrites";
import { saveAddonScanCache, saveWtfScanCache } from "../../app/addons/scans";
import ProfileEditorPage from "./ProfileEditorPage";
import { StrayUploadCleaner } from "../../app/sharing/StrayUploadCleaner";
import { getBackendClient } from "../../app/backend";
import { SIGNED_OUT_TEXT } from "../../app/playerText";

const Editor = () => (
  <AuthProvider>
    <ProfileEditorPage />
  </AuthProvider>
);
const UI_ID = "5a1e0000-0000-4000-8000-000000000001";
const WEBHOOK = "https://discord.com/api/webhooks/1/abc";
const HERO = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" };
const EXPORT_PATH = "/ondri/Exports/retail/Clean_frames.ondri";

let shell: ReturnType<typeof installFakeShell> | null = null;
beforeEach(() => {
  notificationStore.setState({ notifications: [] });
  window.localStorage.clear();
  window.sessionStorage.clear();
});
afterEach(() => {
  shell?.remove();
  shell = null;
  signOutBackend();
  resetAppSettingsMemory();
});

const ADDONS: InstalledAddon[] = [installedAddon("WeakAuras", { version: "5.0" })];
const account = (fileName: string, folder: string): SavedVariablesFile => ({
  accountName: "ANA#1",
  realmName: null,
  characterName: null,
  fileName,
  filePath: `${RETAIL}/WTF/Account/ANA#1/SavedVariables/${fileName}`,
  sizeBytes: 1024,
  modifiedAtUnix: null,
  owner: { kind: "installed", addonFolder: folder },
  isBackup: false,
});
function scan() {
  const s = wtfScan([["ANA#1", "Silvermoon", "Hero"]]);
  s.savedVariables.accountFiles = [account("WeakAuras.lua", "WeakAuras")];
  return s;
}

const ui = (): SavedProfile =>
  savedProfile({
    id: UI_ID,
    name: "Clean frames",
    version: "1.0.0",
    summary: "Tidy",
    tags: ["Raiding"],
    content: {
      gamePath: RETAIL,
      addonDirectories: ["WeakAuras"],
      savedVariablePaths: ["WTF/Account/ANA#1/SavedVariables/WeakAuras.lua"],
      includeSettings: true,
      scope: { ...HERO },
      capturedAt: "2026-01-01T00:00:00.000Z",
    },
  });

const job = {
  gamePath: RETAIL,
  startedAtUnix: "1760000000",
  finishedAtUnix: null,
  errorMessage: null,
};
const built: ExportJob = {
  ...job,
  jobId: "export-1",
  state: "completed",
  progressPercent: 100,
  cancelRequested: false,
  result: {
    exportPath: EXPORT_PATH,
    fileName: "Clean_frames.ondri",
    createdAtUnix: "1760000003",
    sizeBytes: 2048,
    gameVersionLabel: "_retail_",
    metadata: {
      includes: ["WTF"],
      addonDirectories: 0,
      savedVariablesFiles: 1,
      savedVariablesBytes: 1024,
      wtfFiles: 1,
      wtfDirectories: 1,
      settingsAddonCount: 1,
      validation: { requiredRoots: ["WTF"], containsSavedVariables: true },
    },
  },
};
const upload = (more: Record<string, unknown> = {}) => ({
  ...job,
  jobId: "package-upload-1760000000-1",
  state: "running",
  progressPercent: 0,
  packagePath: EXPORT_PATH,
  fileName: "Clean_frames.ondri",
  phase: "sending",
  processedBytes: "0",
  totalBytes: "2048",
  result: null,
  ...more,
});

/** The program's commands; the upload stores a package in the backend unless told to fail. */
function start(
  backend: MemoryBackend,
  script: { uploadFails?: boolean; expireAfterUpload?: string } = {},
) {
  void saveWtfScanCache(RETAIL, scan());
  void saveAddonScanCache(RETAIL, ADDONS);
  const kv = kvFiles({ [PROFILES_STORE_FILE]: { savedProfiles: storedLibrary([ui()]) } });
  let objectPath = "";
  const discord: Record<string, unknown>[] = [];
  const handlers: Record<string, Handler> = {
    ...kv.handlers,
    "store.get": (args) =>
      args.key === "wowInstallationState" ? installationState() : kv.handlers["store.get"](args),
    list_running_wow_clients: () => [],
    list_wow_exports: () => [],
    read_enabled_addons: () => null,
    start_wow_export_profile: () => ({
      ...built,
      state: "running",
      progressPercent: 5,
      result: null,
    }),
    list_wow_export_jobs: () => [built],
    read_wow_export_screenshots: () => [],
    read_wow_export_banner: () => null,
    start_package_upload: (args) => {
      objectPath = (args.request as { objectPath: string }).objectPath;
      return upload();
    },
    list_package_upload_jobs: async () => {
      if (script.uploadFails)
        return [upload({ state: "failed", errorMessage: "The storage refused the package." })];
      await backend
        .serviceClient()
        .storage.from(PACKAGES_BUCKET)
        .upload(objectPath, new Uint8Array([80, 75, 3, 4]), { contentType: "application/zip" });
      // the session's time runs out while the package goes up
      if (script.expireAfterUpload) backend.expireSessions(script.expireAfterUpload);
      return [
        upload({
          state: "completed",
          progressPercent: 100,
          phase: "done",
          result: { objectPath, sizeBytes: "2048", sha256: "d".repeat(64) },
        }),
      ];
    },
    delete_package_object: () => null,
    // The announcement never gets an answer: publishing must not wait for it.
    send_discord_release: (args) => {
      discord.push(args);
      return new Promise(() => undefined);
    },
  };
  shell = installFakeShell(handlers);
  const library = () =>
    (kv.files[PROFILES_STORE_FILE]!.savedProfiles as { profiles: SavedProfile[] }).profiles;
  return { library, calls: shell.calls, discord };
}

const press = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
const notifications = () =>
  notificationStore.getState().notifications.map((n) => [n.title, n.description]);
const notified = (title: string, description: string) =>
  waitFor(() =>
    expect(JSON.stringify(notifications())).toContain(JSON.stringify([title, description])),
  );

/** Commands that read, or write outside the game folder (the store, exports, uploads). */
const OUTSIDE_THE_GAME_FOLDER = new Set([
  "store.get",
  "store.set",
  "store.save",
  "list_running_wow_clients",
  "list_wow_exports",
  "read_enabled_addons",
  "start_wow_export_profile",
  "list_wow_export_jobs",
  "read_wow_export_screenshots",
  "read_wow_export_banner",
  "start_package_upload",
  "list_package_upload_jobs",
  "delete_package_object",
  "send_discord_release",
  "read_profile_screenshot_preview",
]);

async function rows(backend: MemoryBackend) {
  const service = backend.serviceClient();
  const listings = (
    await service.from("published_profiles").select("id, slug, visibility, summary")
  ).data as { id: string; slug: string; visibility: string; summary: string }[];
  const releases = (await service.from("profile_versions").select("id, version, changelog"))
    .data as { id: string; version: string; changelog: string }[];
  return { listings, releases, packages: backend.objectsIn(PACKAGES_BUCKET) };
}

describe("publishing from the editor", () => {
  it("publishes, publishes a new version, updates the details and takes the listing down", async () => {
    const { backend } = signedInBackend();
    writeAppSettings({
      ...defaultAppSettings,
      discordWebhookEnabled: true,
      discordWebhookUrl: WEBHOOK,
    });
    const { library, calls, discord } = start(backend);
    renderPage(<Editor />, {
      currentPage: "profileEditor",
      activeProfileId: UI_ID,
      pendingEditorStep: "review",
    });
    await screen.findByText("Not published");

    await act(async () => press("Publish UI"));
    await notified(
      "UI published",
      "Clean frames is published for anyone with its link name, clean-frames. It is not listed in Explore.",
    );
    await screen.findByText("Clean frames 1.0.0 is online.");
    let now = await rows(backend);
    expect(now.listings).toMatchObject([{ slug: "clean-frames", visibility: "unlisted" }]);
    expect(now.releases.map((r) => r.version)).toEqual(["1.0.0"]);
    expect(now.packages).toHaveLength(1);
    // The announcement went out and the publish did not wait for its answer.
    expect(discord).toHaveLength(1);
    expect(discord[0]).toMatchObject({ release: { name: "Clean frames", version: "1.0.0" } });
    await waitFor(() =>
      expect(library()[0]!.exports.map((e) => e.exportPath)).toEqual([EXPORT_PATH]),
    );

    // The same AddOns and settings: the main action only updates the page; the menu has the
    // new version, and the chooser steps the version up.
    expect(screen.getByRole("button", { name: "Update details" })).toBeTruthy();
    press("The other way onto this listing");
    fireEvent.click(screen.getByRole("menuitem", { name: "Publish new version" }));
    expect(await screen.findByRole("dialog", { name: "How big is this update?" })).toBeTruthy();
    await act(async () => press("New features · 1.1.0"));
    await screen.findByText("Clean frames 1.1.0 is online.");
    now = await rows(backend);
    expect(now.releases.map((r) => r.version).sort()).toEqual(["1.0.0", "1.1.0"]);
    expect(now.packages).toHaveLength(2);
    // The library keeps the new version (and no changelog for the next one).
    await waitFor(() => expect(library()[0]).toMatchObject({ version: "1.1.0", changelog: "" }));

    await act(async () => press("Update details"));
    await notified(
      "Your changes are online",
      "The wording, the tags and every picture people see now match this profile. A new package still needs a version update.",
    );
    await screen.findByText("Clean frames is up to date.");

    press("Remove from Explore");
    expect(screen.getByRole("group", { name: "Take this UI off Explore?" })).toBeTruthy();
    await act(async () => press("Remove"));
    await notified(
      "UI removed",
      "Clean frames is no longer on Explore. Your profile and every package you built are untouched.",
    );
    await screen.findByText("Not published");
    now = await rows(backend);
    expect(now).toEqual({ listings: [], releases: [], packages: [] });
    expect(library()[0]!.name).toBe("Clean frames");
    expect(calls.map((c) => c.cmd).filter((c) => !OUTSIDE_THE_GAME_FOLDER.has(c))).toEqual([]);
  });

  it("offers no way back online for a listing moderation removed", async () => {
    const { backend, userId } = signedInBackend();
    const { error } = await backend.serviceClient().from("published_profiles").insert({
      user_id: userId,
      library_id: UI_ID,
      slug: "clean-frames",
      name: "Clean frames",
      summary: "",
      game_version: "_retail_",
      visibility: "public",
      tags: [],
      moderation_state: "removed",
    });
    expect(error).toBeNull();
    start(backend);
    renderPage(<Editor />, {
      currentPage: "profileEditor",
      activeProfileId: UI_ID,
      pendingEditorStep: "review",
    });
    await screen.findByText(/^This UI was taken down by moderation/);
    for (const name of ["Publish UI", "Publish new version", "Update details"])
      expect(screen.queryByRole("button", { name })).toBeNull();
    expect(screen.getByRole("button", { name: "Save as file" })).toBeTruthy();
  });

  it.each([
    { renewal: "renews", refusesRefresh: false },
    { renewal: "cannot renew", refusesRefresh: true },
  ])(
    "a session that expires mid-publish $renewal itself: online, or signed out with nothing left in storage",
    async ({ refusesRefresh }) => {
      const { backend, userId } = signedInBackend();
      backend.refusesRefresh = refusesRefresh;
      const { calls } = start(backend, { expireAfterUpload: userId });
      renderPage(
        <AuthProvider>
          <ProfileEditorPage />
          <StrayUploadCleaner />
        </AuthProvider>,
        { currentPage: "profileEditor", activeProfileId: UI_ID, pendingEditorStep: "review" },
      );
      await screen.findByText("Not published");
      await act(async () => press("Publish UI"));
      if (!refusesRefresh) {
        await screen.findByText("Clean frames 1.0.0 is online.");
        expect((await rows(backend)).listings).toHaveLength(1);
        return;
      }
      await notified("Could not publish this UI", SIGNED_OUT_TEXT);
      // The frame says so too: the page asks to sign in instead of offering to publish.
      expect(await screen.findByText(/^Sign in to publish this UI/)).toBeTruthy();
      expect((await rows(backend)).listings).toEqual([]);
      const removals = () =>
        calls
          .filter((c) => c.cmd === "delete_package_object")
          .map((c) => (c.args.request as { objectPath: string }).objectPath);
      expect(removals()).toEqual([]);
      const [uploaded] = backend.objectsIn(PACKAGES_BUCKET);
      expect(uploaded).toBeDefined();

      // The next sign-in removes the package storage still holds.
      backend.refusesRefresh = false;
      await act(async () => {
        await getBackendClient().auth.signInWithPassword({
          email: "alice@example.com",
          password: "Secret123",
        });
      });
      await waitFor(() => expect(removals()).toEqual([expect.stringContaining(`${userId}/`)]));
    },
  );

  it("says why a publish failed, and puts nothing online", async () => {
    const { backend } = signedInBackend();
    const { library } = start(backend, { uploadFails: true });
    renderPage(<Editor />, {
      currentPage: "profileEditor",
      activeProfileId: UI_ID,
      pendingEditorStep: "review",
    });
    await screen.findByText("Not published");
    await act(async () => press("Publish UI"));
    await notified("Could not publish this UI", "The storage refused the package.");
    expect(await rows(backend)).toEqual({ listings: [], releases: [], packages: [] });
    // The record was saved before the build and stays as it was.
    expect(library()[0]).toMatchObject({ name: "Clean frames", version: "1.0.0" });
    expect(screen.getByText("Not published")).toBeTruthy();
  });

  it("keeps a failed release's version free, and counts from what another PC published", async () => {
    const { backend, userId } = signedInBackend();
    const script = { uploadFails: false };
    const { library } = start(backend, script);
    renderPage(<Editor />, {
      currentPage: "profileEditor",
      activeProfileId: UI_ID,
      pendingEditorStep: "review",
    });
    await screen.findByText("Not published");
    await act(async () => press("Publish UI"));
    await screen.findByText("Clean frames 1.0.0 is online.");
    const chooser = async () => {
      press("The other way onto this listing");
      fireEvent.click(screen.getByRole("menuitem", { name: "Publish new version" }));
      return screen.findByRole("dialog", { name: "How big is this update?" });
    };

    script.uploadFails = true;
    await chooser();
    await act(async () => press("A fix · 1.0.1"));
    await notified("Could not publish this UI", "The storage refused the package.");
    await waitFor(() => expect(library()[0]!.version).toBe("1.0.0"));
    const again = await chooser();
    expect(within(again).getByRole("button", { name: "A fix · 1.0.1" })).toBeTruthy();
    fireEvent.click(within(again).getByRole("button", { name: "Cancel" }));

    // Another PC of the account published 1.0.1 meanwhile: this one offers the next free one.
    const [listing] = (await rows(backend)).listings;
    const other = await backend
      .serviceClient()
      .from("profile_versions")
      .insert({
        profile_id: listing!.id,
        user_id: userId,
        version: "1.0.1",
        changelog: "",
        package_path: `${userId}/${UI_ID}/other.ondri`,
        package_size_bytes: 2048,
        package_sha256: "e".repeat(64),
        manifest: {},
        screenshot_paths: [],
      });
    expect(other.error).toBeNull();
    const stale = await chooser();
    await waitFor(() =>
      expect(within(stale).getByRole("button", { name: "A fix · 1.0.2" })).toBeTruthy(),
    );
  });

  it("asks for the things a listing needs before building anything", async () => {
    const { backend } = signedInBackend();
    const { calls } = start(backend);
    renderPage(<Editor />, {
      currentPage: "profileEditor",
      activeProfileId: UI_ID,
      pendingEditorStep: "details",
    });
    await screen.findByText("UI details");
    fireEvent.change(screen.getByLabelText("Short summary"), {
      target: { value: "x".repeat(140) },
    });
    fireEvent.change(screen.getByLabelText("Major version"), { target: { value: "" } });
    for (const heading of ["Choose AddOns", "Choose AddOn settings", "Not published"]) {
      press("Next");
      await screen.findByText(heading);
    }
    await act(async () => press("Publish UI"));
    await notified(
      "This UI cannot be published yet",
      "Write the version as three numbers, like 1.0.0. “.0.0” is not.",
    );
    await screen.findByText("UI details");
    expect(calls.some((c) => c.cmd === "start_wow_export_profile")).toBe(false);
  });
});
