import { act, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installBackendClient, resetBackendClient, sessionStore } from "../app/backend";
import { MemoryBackend } from "../app/backend/memory";
import { BridgeEvents } from "../app/bridge";
import type { InstalledAddon } from "../app/commands";
import { navigationStore } from "../app/navigation";
import { queryKeys } from "../app/queryKeys";
import { AuthProvider } from "../app/session";
import { installFakeShell, reject, type Handler } from "../app/testing/fakeShell";
import { CLASSIC, RETAIL, renderPage, storeHandlers } from "../app/testing/pages";
import HomePage, { greetingName } from "./HomePage";
import { startDetection, useInstallationState, useStartDetection } from "../hooks/installations";
import { parseSavedProfiles } from "../app/sharing/profile";
import { savedProfile, storedLibrary } from "../app/testing/library";
import { groupAddonsByProject } from "../app/addons/addonGroups";

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => {
  shell?.remove();
  resetBackendClient();
  window.localStorage.clear();
  window.sessionStorage.clear();
});

const addon = (directoryName: string, curseProjectId: number | null = null) =>
  ({ directoryName, name: directoryName, curseProjectId }) as Pick<
    InstalledAddon,
    "directoryName" | "name" | "curseProjectId"
  >;

/** The UIs the page counts: a library it cannot read shows as none. */
function libraryCount(stored: unknown): number {
  try {
    return parseSavedProfiles(stored).length;
  } catch {
    return 0;
  }
}

describe("home counts", () => {
  it("counts AddOn packages: the folders of one project once, the rest once per folder", () => {
    const addons = [
      addon("DBM-Core", 3358),
      addon("DBM-StatusBarTimers", 3358),
      addon("Details", 61284),
      addon("MyOwn"),
      addon("myown"),
      addon("Plater_Skins"),
    ];
    const count = (list: typeof addons, projectOf?: (folder: string) => number | null) =>
      groupAddonsByProject(list, projectOf).length;
    expect(count(addons)).toBe(4);
    // The identities name the project of a folder that has none of its own.
    expect(count(addons, (f) => (f === "Plater_Skins" ? 100 : null))).toBe(4);
    expect(count([addon("Plater", 100), addon("Plater_Skins")], () => 100)).toBe(1);
  });

  it.each<[string, unknown, number]>([
    ["no library", null, 0],
    ["a library of the wrong shape", { profiles: "x" }, 0],
    ["one UI", storedLibrary([savedProfile({ id: "a", name: "Healer" })]), 1],
    [
      "records without an id are not UIs",
      storedLibrary([savedProfile({ id: "" }), { name: "x" }, savedProfile({ id: "b" })]),
      1,
    ],
  ])("%s", (_name, stored, count) => {
    expect(libraryCount(stored)).toBe(count);
  });
});

const KEY = "sb-test-auth-token";

/**
 * The account side of the page: a build without a backend, a backend nobody is signed in to, or
 * a signed-in account whose profile row holds this name and picture.
 */
type Account = "not configured" | "signed out" | { name: string | null; avatar?: string };

function account(who: Account): { backend: MemoryBackend; id: string } | null {
  if (who === "not configured") {
    installBackendClient(null, null);
    return null;
  }
  const backend = new MemoryBackend();
  let id = "";
  if (who !== "signed out") {
    id = backend.addAccount({ email: "ana@example.com", password: "Secret123" });
    const now = new Date().toISOString();
    backend.db.rows("user_profiles").push({
      user_id: id,
      display_name: who.name,
      avatar_url: who.avatar ?? null,
      created_at: now,
      updated_at: now,
    });
    sessionStore.setItem(KEY, JSON.stringify(backend.issueSession(id)));
  }
  installBackendClient(backend.client({ storage: sessionStore, storageKey: KEY }), KEY);
  return { backend, id };
}

function open(
  gamePaths: string[],
  handlers: Record<string, Handler> = {},
  who: Account = "not configured",
) {
  const signedIn = account(who);
  shell = installFakeShell({
    ...storeHandlers(gamePaths),
    list_wow_backups: (args) =>
      args.gamePath === RETAIL
        ? [{ backupPath: "/r/a.zip" }, { backupPath: "/r/b.zip" }].map((b) => ({
            ...b,
            fileName: b.backupPath.slice(3),
            createdAtUnix: "1",
            sizeBytes: 1,
            includes: [],
            fileCount: 1,
            reason: null,
            addons: [],
            gameSettingsFileCount: 0,
            characterCount: 0,
            restoresFiles: false,
          }))
        : reject({ code: "invalidInstallationPath", message: "gone" }),
    ...handlers,
  });
  const view = renderPage(
    <AuthProvider>
      <HomePage />
    </AuthProvider>,
  );
  view.client.setQueryData(queryKeys.wowAddonScan(RETAIL), [
    { ...addon("Details", 61284), name: "Details", version: null },
  ]);
  return { ...view, signedIn };
}

const flush = () =>
  act(async () => {
    for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });
const card = (title: string) =>
  screen.getByRole<HTMLButtonElement>("button", { name: new RegExp(`^${title}: `) });
const drop = (paths: string[]) =>
  act(() => shell!.emit(BridgeEvents.dragDrop, { type: "drop", paths, position: { x: 1, y: 1 } }));

describe("the home page", () => {
  it("without an installation hides the counts, keeps only New UI, and ignores drops", async () => {
    open([]);
    await flush();
    screen.getByRole("heading", { name: "Welcome to Ondri!" });
    expect(screen.queryByText("AddOns installed")).toBeNull();
    expect(card("New UI").disabled).toBe(false);
    for (const title of ["Import UI", "Clone UI", "Move to another PC"])
      expect(card(title).disabled).toBe(true);
    screen.getByText(
      "No World of Warcraft installation yet. Settings → Game & Paths finds one for you, or takes the folder if you point at it.",
    );
    drop(["/downloads/Healer.ondri"]);
    expect(navigationStore.getState().currentPage).toBe("home");
    screen.getByRole("button", { name: "Open Settings" }).click();
    expect(navigationStore.getState().currentPage).toBe("settings");
  });

  it("counts AddOns, UIs and the restore points of every installation that answers", async () => {
    open([RETAIL, CLASSIC], {
      "store.get": (args) =>
        args.key === "savedProfiles"
          ? storedLibrary([savedProfile({ id: "a" })])
          : storeHandlers([RETAIL, CLASSIC])["store.get"](args),
    });
    await flush();
    const count = (label: string) =>
      screen.getByRole("button", { name: new RegExp(`${label}$`) }).textContent;
    expect(count("AddOns installed")).toBe("1AddOns installed");
    expect(count("UI of your own")).toBe("1UI of your own");
    expect(count("Restore points")).toBe("2Restore points");
    screen.getByRole("button", { name: "2Restore points" }).click();
    expect(navigationStore.getState().currentPage).toBe("backups");
  });

  it("counts a restore point kept both here and in the account once, and one only there", async () => {
    const view = open([RETAIL], {}, { name: "Ana" });
    const { backend, id } = view.signedIn!;
    const client = backend.clientAs({ role: "authenticated", userId: id });
    for (const file_name of ["a.zip", "far.zip"])
      await client.from("backups").insert({
        scope: "account",
        storage_path: `${id}/1-${file_name}`,
        file_size_bytes: 2048,
        file_name,
        covers: ["WTF"],
        file_count: 4,
        addons: [],
        game_version: "_retail_",
        game_build: "11.1.5.60822",
      });
    await act(() => view.client.invalidateQueries({ queryKey: queryKeys.cloudBackups(id) }));
    await flush();
    await waitFor(() => screen.getByRole("button", { name: "3Restore points" }));
  });

  it.each<[string, Account, string, string]>([
    ["a build without a backend", "not configured", "Welcome to Ondri!", "logo"],
    ["nobody signed in", "signed out", "Welcome to Ondri!", "logo"],
    // An account made just now has nothing to come back to.
    ["a signed-in name, trimmed", { name: "  Ana  " }, "Welcome, Ana!", "A"],
    ["a name of blanks, which counts as none", { name: "   " }, "Welcome to Ondri!", "logo"],
    [
      "a profile with a picture",
      { name: "Ana Lee", avatar: "https://cdn.example.com/ana.png" },
      "Welcome, Ana Lee!",
      "https://cdn.example.com/ana.png",
    ],
  ])("greets %s", async (_name, who, heading, picture) => {
    const view = open([RETAIL], {}, who);
    await flush();
    await screen.findByRole("heading", { name: heading });
    const frame = view.container.querySelector(".greeting-picture")!;
    await waitFor(() => {
      if (picture === "logo") expect(frame.querySelector("svg.logo")).not.toBeNull();
      else if (picture.startsWith("https:"))
        expect(frame.querySelector("img")?.getAttribute("src")).toBe(picture);
      else expect(frame.textContent).toBe(picture);
    });
  });

  it.each([
    ["a chosen name of an account made long ago", "Ana", "2024-01-01T00:00:00Z", "Ana", false],
    ["an account made an hour ago", "Ana", "2026-12-17T07:00:00Z", "Ana", true],
    [
      "a name that is only the start of the mail address",
      "Ana.Lee",
      "2024-01-01T00:00:00Z",
      "",
      false,
    ],
    ["no name at all", null, null, "", false],
  ])("greets %s", (_name, displayName, createdAt, name, isNew) => {
    const user = { email: "Ana.Lee@example.com", created_at: createdAt };
    expect(greetingName(displayName, user, Date.parse("2026-12-17T08:00:00Z"))).toEqual({
      name,
      isNew,
    });
  });

  it("tells of a newer release of an installed UI, and leads to the list of installed UIs", async () => {
    const view = open([RETAIL]);
    await flush();
    const installed = {
      libraryId: "lib-1",
      slug: "clean-frames",
      name: "Clean Frames",
      version: "1.0.0",
      versionId: "v-1",
      installedAt: "2026-01-01T00:00:00.000Z",
      gamePath: RETAIL,
    };
    act(() => {
      view.client.setQueryData(queryKeys.installedUis(), [installed]);
      view.client.setQueryData(
        queryKeys.listingReleases(["clean-frames"]),
        new Map([
          [
            "clean-frames",
            {
              slug: "clean-frames",
              name: "Clean Frames",
              currentVersionId: "v-2",
              version: "1.1.0",
              publishedAt: null,
            },
          ],
        ]),
      );
    });
    await screen.findByText(
      "Clean Frames has a new version (v1.1.0). Update it from My UIs when it suits you.",
    );
    act(() => screen.getByRole("button", { name: "See the update" }).click());
    expect(navigationStore.getState().currentPage).toBe("profiles");
    expect(navigationStore.getState().pendingProfilesTab).toBe("installed");
  });

  it("takes the first package of a drop to the import page, and says so when there was none", async () => {
    open([RETAIL]);
    await flush();
    drop(["/downloads/notes.txt"]);
    screen.getByText(/^That was not a/);
    drop(["/downloads/notes.txt", "/downloads/Healer.ONDRI", "/downloads/Tank.ondri"]);
    expect(navigationStore.getState().pendingImportPath).toBe("/downloads/Healer.ONDRI");
    expect(navigationStore.getState().currentPage).toBe("importUi");
    expect(screen.queryByText(/^That was not a/)).toBeNull();
  });
});

/** The frame's start detection with the page under it, as the window runs them. */
function FirstStart() {
  useStartDetection(useInstallationState());
  return <HomePage />;
}

describe("the first start", () => {
  afterEach(() => startDetection.setState({ phase: "idle" }));
  const found = (gamePath: string) => ({ gamePath, version: "11.1.5.60822", type: "retail" });
  function start(stored: string[], detected: string[]) {
    const saved: unknown[] = [];
    shell = installFakeShell({
      ...storeHandlers(stored),
      "store.set": (args) => {
        saved.push(args.value);
        return null;
      },
      list_wow_backups: () => [],
      detect_wow_installations: () => detected.map(found),
    });
    renderPage(
      <AuthProvider>
        <FirstStart />
      </AuthProvider>,
    );
    return saved;
  }
  const detections = () => shell!.calls.filter((c) => c.cmd === "detect_wow_installations");

  it("with an empty store looks for the game, selects the first found and says what it found", async () => {
    const prefix = "/home/p/.wine/drive_c/Program Files (x86)/World of Warcraft/_retail_";
    const saved = start([], [prefix, RETAIL]);
    await screen.findByText(
      `Found 2 World of Warcraft installations on this PC and selected Retail · Wine prefix .wine: ${prefix}. Settings → Game & Paths lists them all.`,
    );
    expect(detections()).toHaveLength(1);
    expect(saved.at(-1)).toMatchObject({ selectedGamePath: prefix });
    expect(card("Clone UI").disabled).toBe(false);
  });

  it("when it finds nothing, says it looked and offers the folder chooser", async () => {
    start([], []);
    await screen.findByText(
      "Ondri looked for World of Warcraft on this PC and found none. No World of Warcraft installation yet. Settings → Game & Paths finds one for you, or takes the folder if you point at it.",
    );
    screen.getByRole("button", { name: "Choose the game folder" });
    expect(detections()).toHaveLength(1);
  });

  it("with an installation stored, looks for nothing", async () => {
    start([RETAIL], [CLASSIC]);
    await flush();
    expect(detections()).toHaveLength(0);
    expect(screen.queryByText(/^Found /)).toBeNull();
  });
});
