import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ExportJob, InstalledAddon, SavedVariablesFile } from "../../app/commands";
import { navigationStore } from "../../app/navigation";
import { notificationStore } from "../../app/notifications";
import { installFakeShell, type Handler } from "../../app/testing/fakeShell";
import { kvFiles, savedProfile, storedLibrary } from "../../app/testing/library";
import {
  RETAIL,
  installationState,
  installedAddon,
  renderPage,
  wtfScan,
} from "../../app/testing/pages";
import { formatBytes } from "../../app/format/formatters";
import {
  PROFILES_STORE_FILE,
  emptyProfileDetails,
  type ProfileDetails,
  type SavedProfile,
} from "../../hooks/profile";
import { saveAddonScanCache, saveWtfScanCache } from "../../hooks/scans";
import { AuthProvider } from "../../app/session";
import ProfileEditorPage, { hasUnsavedChanges } from "./ProfileEditorPage";

const Editor = () => (
  <AuthProvider>
    <ProfileEditorPage />
  </AuthProvider>
);

let shell: ReturnType<typeof installFakeShell> | null = null;
beforeEach(() => {
  notificationStore.setState({ notifications: [] });
  window.localStorage.clear();
  window.sessionStorage.clear();
});
afterEach(() => {
  shell?.remove();
  shell = null;
});

const ADDONS: InstalledAddon[] = [
  installedAddon("Details", { name: "Details! Damage Meter", version: "2.0" }),
  installedAddon("WeakAuras", { version: "5.0" }),
];
const file = (
  account: string | null,
  fileName: string,
  folder: string | null,
): SavedVariablesFile => ({
  accountName: account,
  realmName: null,
  characterName: null,
  fileName,
  filePath: `${RETAIL}/WTF/Account/${account ?? ""}/SavedVariables/${fileName}`.replace("//", "/"),
  sizeBytes: 1024,
  modifiedAtUnix: null,
  owner: folder ? { kind: "installed", addonFolder: folder } : { kind: "game", addonFolder: null },
  isBackup: false,
});

function scan() {
  const s = wtfScan([["ANA#1", "Silvermoon", "Hero"]]);
  s.savedVariables.accountFiles = [
    file("ANA#1", "Details.lua", "Details"),
    file("ANA#1", "Details_DataStorage.lua", "Details"),
    file("ANA#1", "WeakAuras.lua", "WeakAuras"),
  ];
  return s;
}

const EXPORT_PATH = "/ondri/Exports/retail/Clean_frames.ondri";
const job = (more: Partial<ExportJob> = {}): ExportJob => ({
  jobId: "export-1",
  gamePath: RETAIL,
  state: "running",
  progressPercent: 10,
  startedAtUnix: "1760000000",
  finishedAtUnix: null,
  result: null,
  errorMessage: null,
  cancelRequested: false,
  ...more,
});
const builtJob = job({
  state: "completed",
  progressPercent: 100,
  result: {
    exportPath: EXPORT_PATH,
    fileName: "Clean_frames.ondri",
    createdAtUnix: "1760000003",
    sizeBytes: 2048,
    gameVersionLabel: "_retail_",
    metadata: {
      includes: ["Interface/AddOns", "WTF"],
      addonDirectories: 0,
      savedVariablesFiles: 2,
      savedVariablesBytes: 2048,
      wtfFiles: 2,
      wtfDirectories: 1,
      settingsAddonCount: 2,
      validation: { requiredRoots: ["Interface", "WTF"], containsSavedVariables: true },
    },
  },
});

/** Commands that only read, or write outside the game folder (the store, the exports folder). */
const HARMLESS = new Set([
  "store.get",
  "store.set",
  "store.save",
  "list_running_wow_clients",
  "list_wow_exports",
  "list_wow_export_jobs",
  "start_wow_export_profile",
  "pick_profile_screenshots",
  "read_profile_screenshot_preview",
  "read_enabled_addons",
]);

function start(profiles: SavedProfile[] = [], more: Record<string, Handler> = {}) {
  void saveWtfScanCache(RETAIL, scan());
  void saveAddonScanCache(RETAIL, ADDONS);
  const kv = kvFiles({ [PROFILES_STORE_FILE]: { savedProfiles: storedLibrary(profiles) } });
  shell = installFakeShell({
    ...kv.handlers,
    "store.get": (args) =>
      args.key === "wowInstallationState" ? installationState() : kv.handlers["store.get"](args),
    list_running_wow_clients: () => [],
    list_wow_exports: () => [],
    list_wow_export_jobs: () => [],
    ...more,
  });
  const library = () =>
    (kv.files[PROFILES_STORE_FILE]!.savedProfiles as { profiles: SavedProfile[] }).profiles;
  return { kv, library, calls: shell.calls };
}

const press = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
const type = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
const summary = (term: string) =>
  screen.getByText(term, { selector: "dt" }).nextElementSibling?.textContent;
const notifications = () =>
  notificationStore.getState().notifications.map((n) => [n.title, n.description]);

async function toReview() {
  press("Next");
  await screen.findByText("Choose AddOns");
  await screen.findByText("Details! Damage Meter");
  press("Next");
  await screen.findByText("Choose AddOn settings");
  press("Next");
  await screen.findByText("Share on Explore");
}

describe("a new UI", () => {
  it("asks for a name, then saves a draft seeded from the installation and writes nothing into the game folder", async () => {
    const { library, calls } = start();
    renderPage(<Editor />, { currentPage: "profileEditor", activeProfileId: null });
    await screen.findByText("UI details");
    expect(screen.getByRole("heading", { name: "New UI" })).toBeTruthy();

    press("Next");
    expect(screen.getByRole("alert").textContent).toBe(
      "Give the profile a name. It is what you and anyone you share it with will see.",
    );
    type("Name", "Clean frames");
    await toReview();
    expect([summary("AddOns"), summary("AddOn settings")]).toEqual(["2 of 2", "2 of 2"]);
    // Sharing needs the backend this build is not connected to.
    expect(screen.getByText(/needs the Ondri backend/)).toBeTruthy();

    press("Save as draft");
    await waitFor(() => expect(library()).toHaveLength(1));
    const saved = library()[0]!;
    expect(saved.name).toBe("Clean frames");
    expect(saved.content?.addonDirectories).toEqual(["Details", "WeakAuras"]);
    // The archive file is never ticked on its own.
    expect(saved.content?.savedVariablePaths).toEqual([
      "WTF/Account/ANA#1/SavedVariables/Details.lua",
      "WTF/Account/ANA#1/SavedVariables/WeakAuras.lua",
    ]);
    await waitFor(() => expect(navigationStore.getState().currentPage).toBe("profiles"));
    expect(notifications()).toContainEqual([
      "Profile created",
      "Clean frames holds 2 AddOns and 2 AddOn settings. Nothing was written into your WoW folder.",
    ]);
    expect(calls.map((c) => c.cmd).filter((c) => !HARMLESS.has(c))).toEqual([]);
  });

  it("unticking an AddOn drops its settings from the selection", async () => {
    const { library } = start();
    renderPage(<Editor />, { currentPage: "profileEditor" });
    await screen.findByText("UI details");
    type("Name", "Auras only");
    press("Next");
    fireEvent.click(await screen.findByRole("checkbox", { name: /Details! Damage Meter/ }));
    press("Next");
    press("Next");
    await screen.findByText("Share on Explore");
    expect([summary("AddOns"), summary("AddOn settings")]).toEqual(["1 of 2", "1 of 2"]);
    press("Save as draft");
    await waitFor(() => expect(library()).toHaveLength(1));
    expect(library()[0]!.content?.addonDirectories).toEqual(["WeakAuras"]);
    expect(library()[0]!.content?.savedVariablePaths).toEqual([
      "WTF/Account/ANA#1/SavedVariables/WeakAuras.lua",
    ]);
  });
});

describe("the details form", () => {
  it("edits the version through its boxes", async () => {
    start();
    renderPage(<Editor />, { currentPage: "profileEditor" });
    await screen.findByText("UI details");
    type("Major version", "1");
    type("Minor version", "2.10.3");
    expect(screen.getByLabelText<HTMLInputElement>("Major version").value).toBe("2");
    expect(screen.getByLabelText<HTMLInputElement>("Minor version").value).toBe("10");
    type("Patch version", "4a56789");
    expect(screen.getByLabelText<HTMLInputElement>("Patch version").value).toBe("4567");
  });

  it("adds picked pictures up to six and says what was left out", async () => {
    const picks = [
      ["/p/a.png", "/p/b.jpg", "/p/c.webp"],
      [
        "/p/1.png",
        "/p/2.png",
        "/p/3.png",
        "/p/4.png",
        "/p/5.png",
        "/p/6.png",
        "/p/7.png",
        "/p/8.png",
      ],
    ];
    start([], { pick_profile_screenshots: () => picks.shift() ?? [] });
    renderPage(<Editor />, { currentPage: "profileEditor" });
    await screen.findByText("UI details");
    press("Add screenshots");
    await screen.findByText("c.webp");
    press("Add screenshots");
    expect((await screen.findByRole("status")).textContent).toBe(
      "3 pictures were added. A profile holds up to 6 pictures.",
    );
    expect(screen.getByRole("button", { name: "Add screenshots" }).hasAttribute("disabled")).toBe(
      true,
    );
    // Removing the preview makes the next picture the preview.
    press("Remove a.png");
    expect(screen.getByRole("list", { name: "Screenshots" }).textContent).toMatch(
      /^b\.jpgPreview picture/,
    );
  });

  it("says a text file is no picture", async () => {
    start([], { pick_profile_screenshots: () => ["/p/notes.txt"] });
    renderPage(<Editor />, { currentPage: "profileEditor" });
    await screen.findByText("UI details");
    press("Add screenshots");
    expect((await screen.findByRole("status")).textContent).toBe(
      "Nothing was added. One file was not a PNG, JPG or WEBP picture.",
    );
  });
});

describe("saving as a file", () => {
  const existing = () =>
    savedProfile({
      id: "ui-1",
      name: "Clean frames",
      version: "1.0.0",
      content: {
        gamePath: RETAIL,
        addonDirectories: ["WeakAuras"],
        savedVariablePaths: ["WTF/Account/ANA#1/SavedVariables/WeakAuras.lua"],
        includeSettings: true,
        scope: { accountName: null, realmName: null, characterName: null },
        capturedAt: "2026-01-01T00:00:00.000Z",
      },
    });

  it("wants a character first", async () => {
    const { calls } = start([existing()]);
    renderPage(<Editor />, {
      currentPage: "profileEditor",
      activeProfileId: "ui-1",
      pendingEditorStep: "review",
    });
    await screen.findByText("Share on Explore");
    expect(screen.getByRole("heading", { name: "Edit UI" })).toBeTruthy();
    press("Save as file");
    await screen.findByText("Choose AddOns");
    expect(notifications()).toContainEqual([
      "One thing is missing",
      "Say which character's setup this UI is. That is what gets packaged.",
    ]);
    expect(calls.some((c) => c.cmd === "start_wow_export_profile")).toBe(false);
  });

  it("builds the package from the stored selection and records it on the UI", async () => {
    let polls = 0;
    const { library, calls } = start(
      [
        {
          ...existing(),
          content: {
            ...existing().content!,
            scope: { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" },
          },
        },
      ],
      {
        start_wow_export_profile: () => job(),
        list_wow_export_jobs: () => [++polls > 1 ? builtJob : job()],
      },
    );
    renderPage(<Editor />, {
      currentPage: "profileEditor",
      activeProfileId: "ui-1",
      pendingEditorStep: "review",
    });
    await screen.findByText("Share on Explore");
    await screen.findByText("Hero · Silvermoon");
    await act(async () => press("Save as file"));
    await waitFor(
      () =>
        expect(notifications()).toContainEqual([
          "Package saved",
          `Clean_frames.ondri — ${formatBytes(2048)}. It is in this installation's export folder, ready to send.`,
        ]),
      { timeout: 4000 },
    );
    const started = calls.find((c) => c.cmd === "start_wow_export_profile")!;
    const selection = started.args.selection as Record<string, unknown>;
    expect(selection.addonDirectories).toEqual(["WeakAuras"]);
    expect(selection.savedVariablePaths).toEqual([
      "WTF/Account/ANA#1/SavedVariables/WeakAuras.lua",
    ]);
    expect(selection.shareFromCharacter).toEqual({
      accountName: "ANA#1",
      realmName: "Silvermoon",
      characterName: "Hero",
    });
    await waitFor(() =>
      expect(library()[0]!.exports.map((e) => e.exportPath)).toEqual([EXPORT_PATH]),
    );
    expect(calls.map((c) => c.cmd).filter((c) => !HARMLESS.has(c))).toEqual([]);
  });
});

describe("unsaved changes", () => {
  const stored = savedProfile({
    id: "ui-1",
    name: "Clean frames",
    content: {
      gamePath: RETAIL,
      addonDirectories: ["WeakAuras"],
      savedVariablePaths: [],
      includeSettings: true,
      scope: { accountName: null, realmName: null, characterName: null },
      capturedAt: "2026-01-01T00:00:00.000Z",
    },
  });
  const same = { addons: new Set(["WeakAuras"]), settings: new Set<string>(), include: true };
  const details = (more: Partial<ProfileDetails> = {}) => ({ ...emptyProfileDetails(), ...more });
  it.each([
    ["an empty new UI", null, details(), same, false],
    ["a new UI with a summary", null, details({ summary: "x" }), same, true],
    ["a new UI with a picture", null, details({ screenshotPaths: ["/a.png"] }), same, true],
    ["a library UI as stored", stored, details({ name: "Clean frames" }), same, false],
    ["a renamed library UI", stored, details({ name: "Other" }), same, true],
    [
      "another AddOn set",
      stored,
      details({ name: "Clean frames" }),
      { ...same, addons: new Set(["Details"]) },
      true,
    ],
    [
      "the include flag off",
      stored,
      details({ name: "Clean frames" }),
      { ...same, include: false },
      true,
    ],
  ])("%s", (_, record, edited, selection, expected) => {
    expect(
      hasUnsavedChanges(record, { ...edited, version: record?.version ?? "" }, true, selection),
    ).toBe(expected);
  });
});
