import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ExportJob, InstalledAddon, SavedVariablesFile } from "../../app/commands";
import { navigationStore } from "../../app/navigation";
import { notificationStore } from "../../app/notifications";
import { installFakeShell, reject, type Handler } from "../../app/testing/fakeShell";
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
} from "../../app/sharing/profile";
import { saveAddonScanCache, saveWtfScanCache } from "../../app/addons/scans";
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

function start(
  profiles: SavedProfile[] = [],
  more: Record<string, Handler> = {},
  gamePaths: string[] = [RETAIL],
) {
  void saveWtfScanCache(RETAIL, scan());
  void saveAddonScanCache(RETAIL, ADDONS);
  const kv = kvFiles({ [PROFILES_STORE_FILE]: { savedProfiles: storedLibrary(profiles) } });
  shell = installFakeShell({
    ...kv.handlers,
    "store.get": (args) =>
      args.key === "wowInstallationState"
        ? installationState(gamePaths)
        : kv.handlers["store.get"](args),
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
  [...document.querySelectorAll(".profile-editor-summary dt")].find((dt) => dt.textContent === term)
    ?.nextElementSibling?.textContent;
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
    start([], {
      pick_profile_screenshots: () => picks.shift() ?? [],
      read_profile_screenshot_preview: () => ONE_PIXEL_PNG,
    });
    renderPage(<Editor />, { currentPage: "profileEditor" });
    await screen.findByText("UI details");
    press("Add screenshots");
    await screen.findAllByText("c.webp");
    press("Add screenshots");
    expect((await screen.findByRole("status")).textContent).toBe(
      "3 pictures were added. A profile holds up to 6 pictures.",
    );
    expect(screen.getByRole("button", { name: "Add screenshots" }).hasAttribute("disabled")).toBe(
      true,
    );
    // Removing the preview makes the next picture the preview.
    press("Remove a.png");
    const first = screen.getByRole("list", { name: "Screenshots" }).querySelector("li")!;
    expect(first.textContent).toMatch(/^b\.jpgb\.jpgPreview picture/);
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
    await waitFor(() =>
      expect(notifications()).toContainEqual([
        "Package saved",
        `Clean_frames.ondri — ${formatBytes(2048)}. It is in this installation's export folder, ready to send.`,
      ]),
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

describe("stopping a build", () => {
  it("ends with the cancelled sentence and records no package", async () => {
    let cancelled = false;
    const { library, calls } = start([storedUi()], {
      start_wow_export_profile: () => job(),
      list_wow_export_jobs: () => [
        cancelled
          ? job({ state: "cancelled", errorMessage: "Export was stopped by user." })
          : job(),
      ],
      cancel_wow_export_job: () => {
        cancelled = true;
        return job({ cancelRequested: true });
      },
    });
    renderPage(<Editor />, {
      currentPage: "profileEditor",
      activeProfileId: "ui-1",
      pendingEditorStep: "review",
    });
    await screen.findByText("Hero · Silvermoon");
    await act(async () => press("Save as file"));
    await screen.findByText("Step 1 of 3 · packing your settings · 10%");
    await act(async () => press("Stop"));
    await waitFor(() =>
      expect(notifications()).toContainEqual([
        "Could not build the package",
        "Building the package was cancelled. Nothing was published.",
      ]),
    );
    expect(calls.some((c) => c.cmd === "cancel_wow_export_job")).toBe(true);
    expect(library()[0]!.exports).toEqual([]);
    expect(screen.queryByText(/Step 1 of 3/)).toBeNull();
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
  const same = {
    addons: new Set(["WeakAuras"]),
    settings: new Set<string>(),
    include: true,
    character: null,
  };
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

const HERO = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" };
const pickHero = async () =>
  fireEvent.change(await screen.findByRole("combobox", { name: /Character/ }), {
    target: { value: JSON.stringify(["ANA#1", "Silvermoon", "Hero"]) },
  });
const enabledList = (on: string[], off: string[], recordedAtUnix: string | null = null) => ({
  folders: [
    ...on.map((folder) => ({ folder, enabled: true })),
    ...off.map((folder) => ({ folder, enabled: false })),
  ],
  recordedAtUnix,
});
const ticked = (name: string) => screen.getByRole<HTMLInputElement>("checkbox", { name }).checked;
const storedUi = (more: Partial<SavedProfile> = {}) =>
  savedProfile({
    id: "ui-1",
    name: "Clean frames",
    version: "1.0.0",
    content: {
      gamePath: RETAIL,
      addonDirectories: ["WeakAuras"],
      savedVariablePaths: ["WTF/Account/ANA#1/SavedVariables/WeakAuras.lua"],
      includeSettings: true,
      scope: { ...HERO },
      capturedAt: "2026-01-01T00:00:00.000Z",
    },
    ...more,
  });
const exportEntry = (more: Record<string, unknown> = {}) => ({
  exportPath: EXPORT_PATH,
  fileName: "Clean_frames.ondri",
  createdAtUnix: "1760000003",
  sizeBytes: 2048,
  profileName: "Clean frames",
  description: null,
  profileId: "ui-1",
  version: "1.0.0",
  summary: null,
  tags: [],
  changelog: null,
  screenshotCount: 0,
  gameVersionLabel: "_retail_",
  addonDirectories: 2,
  savedVariablesFiles: 2,
  isSharedUi: true,
  shareProfileKey: null,
  ...more,
});

describe("whose setup it is and what it uses", () => {
  it("ticks what the character has switched on, and offers to tick only those again", async () => {
    start([], { read_enabled_addons: () => enabledList(["WeakAuras"], ["Details"], "1773300000") });
    renderPage(<Editor />, { currentPage: "profileEditor" });
    await screen.findByText("UI details");
    type("Name", "Auras");
    press("Next");
    await screen.findByText("Details! Damage Meter");
    expect(screen.getByText(/Pick the character above and Ondri ticks/)).toBeTruthy();
    await pickHero();
    await screen.findByText("Hero has 1 AddOn switched on and 1 switched off.");
    // The list is read first; the ticks follow it once the page has taken it in.
    await waitFor(() =>
      expect([ticked("WeakAuras"), ticked("Details! Damage Meter")]).toEqual([true, false]),
    );
    // A tick by hand is the user's; the list no longer changes it, but offers itself again.
    fireEvent.click(screen.getByRole("checkbox", { name: "Details! Damage Meter" }));
    press("Tick only these 1");
    expect([ticked("WeakAuras"), ticked("Details! Damage Meter")]).toEqual([true, false]);
    expect(screen.queryByRole("button", { name: /Tick only these/ })).toBeNull();
    // The Settings step says whose settings are left out, and can untick the rest.
    press("Next");
    await screen.findByText(
      "Hero has 1 of these AddOn switched off, so its settings are unticked — this UI does not name it.",
    );
  });

  it("says when the game has written no list for the character", async () => {
    start([], { read_enabled_addons: () => null });
    renderPage(<Editor />, { currentPage: "profileEditor" });
    await screen.findByText("UI details");
    type("Name", "Auras");
    press("Next");
    await pickHero();
    await screen.findByText(/WoW has not written an AddOn list for Hero yet/);
    expect([ticked("WeakAuras"), ticked("Details! Damage Meter")]).toEqual([true, true]);
  });

  it("finds AddOns by name or folder and ticks or clears what it found", async () => {
    start();
    renderPage(<Editor />, { currentPage: "profileEditor" });
    await screen.findByText("UI details");
    type("Name", "Auras");
    press("Next");
    await screen.findByText("Details! Damage Meter");
    type("Search AddOns", "details");
    expect(screen.queryByRole("checkbox", { name: "WeakAuras" })).toBeNull();
    press("Clear all");
    type("Search AddOns", "zzz");
    expect(screen.getByText('No AddOn matches "zzz".')).toBeTruthy();
    type("Search AddOns", "");
    expect([ticked("WeakAuras"), ticked("Details! Damage Meter")]).toEqual([true, false]);
  });

  it("takes the character the newest package names, and warns when this PC has no such character", async () => {
    const ui = storedUi();
    const withoutScope = {
      ...ui,
      content: {
        ...ui.content!,
        scope: { accountName: null, realmName: null, characterName: null },
      },
    };
    const entries = [
      exportEntry({
        exportPath: "/x/old.ondri",
        createdAtUnix: "1",
        shareProfileKey: "Zed - Nowhere",
      }),
      exportEntry({
        exportPath: "/x/new.ondri",
        createdAtUnix: "9",
        shareProfileKey: "hero - SILVERMOON",
      }),
    ];
    start([withoutScope], { list_wow_exports: () => entries });
    renderPage(<Editor />, {
      currentPage: "profileEditor",
      activeProfileId: "ui-1",
      pendingEditorStep: "review",
    });
    await screen.findByText("Hero · Silvermoon");

    cleanup();
    start([withoutScope], { list_wow_exports: () => entries.slice(0, 1) });
    renderPage(<Editor />, {
      currentPage: "profileEditor",
      activeProfileId: "ui-1",
      pendingEditorStep: "addons",
    });
    await screen.findByText(
      /The file this UI was built into names Zed - Nowhere, and this installation has no character by that name/,
    );
  });
});

describe("drift since the UI was described", () => {
  it("names what changed for the character and brings the selection up to date", async () => {
    const { calls } = start([storedUi()], {
      read_enabled_addons: () => enabledList(["WeakAuras", "Details"], []),
      scan_wow_addons: () => ADDONS,
      scan_wow_wtf: () => scan(),
    });
    renderPage(<Editor />, {
      currentPage: "profileEditor",
      activeProfileId: "ui-1",
      pendingEditorStep: "review",
    });
    await screen.findByText(
      "Hero has changed since you described this UI. 1 AddOn to add, 1 AddOn's settings to add.",
    );
    expect(summary("AddOns")).toBe("1 of 2");
    press("Bring it up to date");
    await waitFor(() => expect(summary("AddOns")).toBe("2 of 2"));
    expect(screen.queryByText(/has changed since you described this UI/)).toBeNull();
    expect(calls.map((c) => c.cmd)).toEqual(
      expect.arrayContaining(["scan_wow_addons", "scan_wow_wtf"]),
    );
    expect(calls.filter((c) => c.cmd === "read_enabled_addons").length).toBeGreaterThan(1);
  });
});

describe("the installation a UI is built from", () => {
  it("offers the installations for a new UI, and says which one a captured UI keeps", async () => {
    const OTHER = "/games/World of Warcraft/_classic_era_";
    start([], {}, [RETAIL, OTHER]);
    renderPage(<Editor />, { currentPage: "profileEditor" });
    await screen.findByText(
      "Its AddOns, its settings and its characters are what this UI is made of.",
    );
    expect(
      screen.getByRole<HTMLSelectElement>("combobox", { name: "WoW installation" }).value,
    ).toBe(RETAIL);

    cleanup();
    start([storedUi({ content: { ...storedUi().content!, gamePath: OTHER } })], {}, [
      RETAIL,
      OTHER,
    ]);
    renderPage(<Editor />, { currentPage: "profileEditor", activeProfileId: "ui-1" });
    await screen.findByText(
      "Built from \\games\\World of Warcraft\\_classic_era_. A UI is the settings of one installation, so this cannot be changed after the fact — capture a new UI from the other one instead.",
    );
    expect(screen.queryByRole("combobox", { name: "WoW installation" })).toBeNull();
  });
});

const ONE_PIXEL_PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

describe("pictures", () => {
  const PNG = ONE_PIXEL_PNG;

  it("refuses at once, with the reason, a picture too large or none inside", async () => {
    const picks = [["/p/big.png", "/p/notes.png", "/p/cut.png", "/p/ok.png"], ["/p/notes.png"]];
    // a PNG whose file ends before its picture: the header still says 1 by 1
    const cut = `data:image/png;base64,${btoa(atob(PNG.split(",")[1]!).slice(0, -12))}`;
    start([], {
      pick_profile_screenshots: () => picks.shift() ?? [],
      read_profile_screenshot_preview: (args) => {
        const path = String(args.picturePath);
        if (path.includes("big"))
          return reject({
            code: "exportFailed",
            message: `Creating export failed: Not a readable picture within the size limit: ${path}`,
          });
        if (path.includes("notes")) return `data:image/png;base64,${btoa("just some notes")}`;
        if (path.includes("cut")) return cut;
        return PNG;
      },
    });
    renderPage(<Editor />, { currentPage: "profileEditor" });
    await screen.findByText("UI details");
    press("Add screenshots");
    await waitFor(() =>
      expect(screen.getByRole("status").textContent).toBe(
        "One picture was added. big.png is larger than 8 MB, the most a listing takes. notes.png is not a PNG, JPG or WEBP picture inside. cut.png is cut short: the file ends before its picture does, so it would show blank.",
      ),
    );
    expect(screen.getAllByText("ok.png").length).toBeGreaterThan(0);
    expect(screen.queryByText("cut.png")).toBeNull();
    expect(screen.queryByText("notes.png")).toBeNull();
  });

  const zone = (
    name: string,
    rect: { left: number; top: number; width: number; height: number },
  ) => {
    const element = document.querySelector<HTMLElement>(`[data-zone="${name}"]`)!;
    element.getBoundingClientRect = () =>
      ({
        ...rect,
        right: rect.left + rect.width,
        bottom: rect.top + rect.height,
        x: rect.left,
        y: rect.top,
      }) as DOMRect;
  };
  const drop = (paths: string[], x: number, y: number) =>
    act(async () => {
      shell!.emit("ondri://drag-drop", { type: "over", paths, position: { x, y } });
      shell!.emit("ondri://drag-drop", { type: "drop", paths, position: { x, y } });
    });
  const pictures = () =>
    [...document.querySelectorAll("[data-picture]")].map((e) => e.getAttribute("data-picture"));

  it("takes a drop on the banner's zone as the banner, and one elsewhere as screenshots", async () => {
    start([], { read_profile_screenshot_preview: () => PNG });
    renderPage(<Editor />, { currentPage: "profileEditor" });
    await screen.findByText("Drag a banner here, or pick one from disk");
    zone("banner", { left: 0, top: 0, width: 400, height: 100 });
    zone("screenshots", { left: 0, top: 200, width: 400, height: 200 });
    await act(async () => {
      shell!.emit("ondri://drag-drop", {
        type: "over",
        paths: ["/p/b.png"],
        position: { x: 10, y: 10 },
      });
    });
    expect(screen.getByText("Drop it here")).toBeTruthy();
    await drop(["/p/notes.txt"], 10, 10);
    expect(screen.getByRole("status").textContent).toBe(
      "That file is not a picture Ondri can read.",
    );
    await drop(["/p/b.png", "/p/c.png"], 10, 10);
    await waitFor(() => expect(pictures()).toEqual(["banner"]));
    // Beside the screenshots' zone a drop goes nowhere; on it, the pictures are added.
    await drop(["/p/one.png"], 500, 500);
    expect(pictures()).toEqual(["banner"]);
    await drop(["/p/one.png", "/p/notes.txt"], 10, 250);
    await waitFor(() => expect(pictures()).toEqual(["banner", "one.png"]));
    expect(screen.getByRole("status").textContent).toBe(
      "One picture was added. One file was not a PNG, JPG or WEBP picture.",
    );
    // With screenshots there, a drop anywhere adds to them and the banner stays.
    await drop(["/p/two.webp"], 900, 900);
    await waitFor(() => expect(pictures()).toEqual(["banner", "one.png", "two.webp"]));
    // Framing opens on the preview picture with the card's words.
    press("Frame for the card");
    expect(await screen.findByRole("dialog", { name: "Frame the card picture" })).toBeTruthy();
    expect(
      screen.getByText(
        "This is the shape a UI has on Explore, on Home and in My UIs. Exported at 1280 × 720.",
      ),
    ).toBeTruthy();
    press("Cancel");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows the pictures a package carries and copies them onto this PC", async () => {
    const { calls } = start([storedUi()], {
      list_wow_exports: () => [exportEntry({ screenshotCount: 2 })],
      read_wow_export_screenshots: () => [PNG, PNG.replace("ggg", "ggh")],
      read_wow_export_banner: () => null,
      extract_package_pictures: () => ["/pics/ui-1/1.png", "/pics/ui-1/2.png"],
      read_profile_screenshot_preview: () => PNG,
    });
    renderPage(<Editor />, { currentPage: "profileEditor", activeProfileId: "ui-1" });
    await screen.findByRole("list", { name: "Pictures this UI carries" });
    press("Edit these pictures");
    await waitFor(() => expect(pictures()).toEqual(["1.png", "2.png"]));
    expect(calls.find((c) => c.cmd === "extract_package_pictures")?.args).toEqual({
      gamePath: RETAIL,
      profileId: "ui-1",
      exportPath: EXPORT_PATH,
    });
    expect(notifications()).toContainEqual([
      "The pictures are on this PC now",
      "Add to them, remove one, or drag them into a different order — the next release takes whatever is here.",
    ]);
  });

  it("tags what the UI is for, at most six, and writes its highlight lines", async () => {
    start();
    renderPage(<Editor />, { currentPage: "profileEditor" });
    await screen.findByText("UI details");
    expect(screen.getByText("Any content")).toBeTruthy();
    for (const tag of ["Mythic+", "Raiding", "PvP", "Healing", "DPS", "Minimal", "Tanking"])
      press(tag);
    const chosen = screen.getAllByRole("button", { pressed: true }).map((b) => b.textContent);
    expect(chosen).toEqual(["Mythic+", "Raiding", "PvP", "Healing", "DPS", "Minimal"]);
    // The seventh is not taken, and the page says why.
    expect(
      screen.getByText(
        "“Tanking” is not added: a UI carries at most 6 tags. Let one of the others go first.",
      ),
    ).toBeTruthy();
    press("Minimal");
    expect(screen.getByText("5 of 6 tags chosen.")).toBeTruthy();
    press("Minimal");
    expect(screen.queryByText("Any content")).toBeNull();
    press("Add a line");
    press("Add a line");
    type("Line 1", "Optimized for Mythic+");
    expect(screen.getByText("2/8")).toBeTruthy();
    press("Remove line 2");
    expect(screen.getByText("1/8")).toBeTruthy();
  });
});

describe("leaving the editor", () => {
  it("asks before discarding changes, in the page itself", async () => {
    start();
    renderPage(<Editor />, { currentPage: "profileEditor" });
    await screen.findByText("UI details");
    press("Close without saving");
    expect(navigationStore.getState().currentPage).toBe("profiles");

    cleanup();
    start();
    renderPage(<Editor />, { currentPage: "profileEditor" });
    await screen.findByText("UI details");
    type("Name", "Half done");
    press("Discard changes");
    expect(screen.getByRole("group", { name: "Leave without saving your changes?" })).toBeTruthy();
    press("Cancel");
    expect(navigationStore.getState().currentPage).toBe("profileEditor");
    press("Discard changes");
    press("Discard");
    expect(navigationStore.getState().currentPage).toBe("profiles");
  });
});
