import { act, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { BridgeEvents } from "../app/bridge";
import type { InstalledAddon } from "../app/commands";
import { navigationStore } from "../app/navigation";
import { queryKeys } from "../app/queryKeys";
import { AuthProvider, type AuthContextValue } from "../app/session";
import { installFakeShell, reject, type Handler } from "../app/testing/fakeShell";
import { CLASSIC, RETAIL, renderPage, storeHandlers } from "../app/testing/pages";
import HomePage from "./HomePage";
import { addonPackageCount, libraryCount } from "./home/homeData";

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => shell?.remove());

const addon = (directoryName: string, curseProjectId: number | null = null) =>
  ({ directoryName, curseProjectId }) as Pick<InstalledAddon, "directoryName" | "curseProjectId">;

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
    expect(addonPackageCount(addons)).toBe(4);
    // The identities name the project of a folder that has none of its own.
    expect(addonPackageCount(addons, (f) => (f === "Plater_Skins" ? 100 : null))).toBe(4);
    expect(addonPackageCount([addon("Plater", 100), addon("Plater_Skins")], () => 100)).toBe(1);
  });

  it.each<[string, unknown, number]>([
    ["no library", null, 0],
    ["a library of the wrong shape", { profiles: "x" }, 0],
    ["one UI", { schemaVersion: 1, profiles: [{ id: "a", name: "Healer" }] }, 1],
    [
      "records without an id are not UIs",
      { profiles: [{ id: "" }, { name: "x" }, { id: "b" }] },
      1,
    ],
  ])("%s", (_name, stored, count) => {
    expect(libraryCount(stored)).toBe(count);
  });
});

const signedOut: AuthContextValue = {
  configured: false,
  loading: false,
  user: null,
  profile: null,
};

function open(
  gamePaths: string[],
  handlers: Record<string, Handler> = {},
  session: AuthContextValue = signedOut,
) {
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
    <AuthProvider value={session}>
      <HomePage />
    </AuthProvider>,
  );
  view.client.setQueryData(queryKeys.wowAddonScan(RETAIL), [
    { ...addon("Details", 61284), name: "Details", version: null },
  ]);
  return view;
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
          ? { schemaVersion: 1, profiles: [{ id: "a" }] }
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

  it("greets by name, and a name of blanks counts as none", async () => {
    const profile = (display_name: string) => ({
      ...signedOut,
      profile: { display_name, handle: null, avatar_url: null },
    });
    const first = open([RETAIL], {}, profile("  Ana  "));
    await flush();
    screen.getByRole("heading", { name: "Welcome back, Ana!" });
    screen.getByText("A");
    first.unmount();
    shell?.remove();
    open([RETAIL], {}, profile("   "));
    await flush();
    screen.getByRole("heading", { name: "Welcome to Ondri!" });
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
