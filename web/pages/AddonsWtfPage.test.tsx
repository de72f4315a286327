import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetCurseForgeApiKey } from "../app/commands";
import { navigationStore } from "../app/navigation";
import { installFakeShell, type Handler } from "../app/testing/fakeShell";
import { RETAIL, installedAddon, renderPage, storeHandlers, wtfScan } from "../app/testing/pages";
import { resetIdentificationJobs } from "../app/addons/addonIdentity";
import { project } from "../app/addons/catalogTestData";
import { resetCurseForgeCatalog } from "../app/addons/curseForgeClient";
import { saveAddonScanCache, saveWtfScanCache } from "../app/addons/scans";
import { ReferencedAddonsSummary, ReferencedAddonsTable } from "../components/ReferencedAddons";
import { compareReferencedAddons } from "../hooks/useReferencedAddons";
import AddonsWtfPage from "./AddonsWtfPage";
import { addonsListState } from "./addons/AddonsTab";
import { FIRST_CHARACTERS } from "./addons/SettingsTab";

const addon = installedAddon;

const ADDONS = [
  addon("Bagnon", { version: "10.2.27", author: "Jaliborc" }),
  addon("DBM-Core", {
    name: "|cffffe00a<|r|cffff7d0aDBM Core|r|cffffe00a>|r",
    curseProjectId: 3358,
    version: "11.0.10",
  }),
  addon("DBM-StatusBarTimers", { version: "11.0.10" }),
  addon("ElvUI", { version: "13.74" }),
];

let shell: ReturnType<typeof installFakeShell> | null = null;
beforeEach(() => {
  resetCurseForgeCatalog();
  resetCurseForgeApiKey();
  resetIdentificationJobs();
  addonsListState.setState({ filter: "", active: 0 });
});
afterEach(() => {
  shell?.remove();
  shell = null;
});

function start(handlers: Record<string, Handler> = {}, key: string | null = null, addons = ADDONS) {
  void saveAddonScanCache(RETAIL, addons);
  void saveWtfScanCache(
    RETAIL,
    wtfScan([
      ["ANA#1", "Silvermoon", "Hero"],
      ["ANA#1", "Silvermoon", "Twink"],
    ]),
  );
  shell = installFakeShell({
    ...storeHandlers(),
    "app.curseforge_api_key": () => key,
    ...handlers,
  });
  return renderPage(<AddonsWtfPage />);
}

const rows = () =>
  within(screen.getByRole("list", { name: "Installed AddOns" }))
    .getAllByRole("listitem")
    .map((item) => item.querySelector(".addon-name")!.textContent);

describe("the AddOns tab", () => {
  it("lists the packages by name as the scan groups them, names without colour codes", async () => {
    start();
    await screen.findByRole("list", { name: "Installed AddOns" });
    expect(rows()).toEqual(["<DBM Core>", "Bagnon", "DBM-StatusBarTimers", "ElvUI"]);
    expect(screen.getByText("4 AddOns in 4 folders")).toBeTruthy();
    expect(screen.getByText(/CurseForge names and icons are off/)).toBeTruthy();
  });

  it("filters by name and folder", async () => {
    start();
    await screen.findByRole("list", { name: "Installed AddOns" });
    fireEvent.change(screen.getByLabelText("Filter AddOns"), { target: { value: "dbm" } });
    await act(async () => {});
    expect(rows()).toEqual(["<DBM Core>", "DBM-StatusBarTimers"]);
    expect(screen.getByText("2 of 4 AddOns in 4 folders")).toBeTruthy();
  });

  it("draws only the rows in view of a long list, keeps its filter over a later visit, and is one Tab stop the arrow keys move through", async () => {
    const many = Array.from({ length: 400 }, (_, i) =>
      addon(`AddOn${String(i).padStart(3, "0")}`, { version: "1.0" }),
    );
    const first = start({}, null, many);
    const list = await screen.findByRole("list", { name: "Installed AddOns" });
    const drawn = rows();
    expect(drawn.length).toBeGreaterThan(5);
    expect(drawn.length).toBeLessThan(60);
    expect(drawn[0]).toBe("AddOn000");
    // The rows left out still take their room, so that the scrollbar is the whole list's.
    const spacers = list.querySelectorAll<HTMLElement>(".addon-spacer");
    expect(spacers).toHaveLength(2);
    expect(parseInt(spacers[0]!.style.height, 10)).toBe(0);
    expect(parseInt(spacers[1]!.style.height, 10)).toBe((400 - drawn.length) * 58);
    expect(screen.getByText("400 AddOns in 400 folders")).toBeTruthy();

    expect(list.tabIndex).toBe(0);
    fireEvent.keyDown(list, { key: "ArrowDown" });
    fireEvent.keyDown(list, { key: "ArrowDown" });
    fireEvent.keyDown(list, { key: "ArrowUp" });
    expect(
      document.getElementById(list.getAttribute("aria-activedescendant")!)!.textContent,
    ).toContain("AddOn001");

    fireEvent.change(screen.getByLabelText("Filter AddOns"), { target: { value: "AddOn39" } });
    await act(async () => {});
    expect(rows()).toHaveLength(10);
    first.unmount();
    shell?.remove();
    start({}, null, many);
    await screen.findByRole("list", { name: "Installed AddOns" });
    expect(screen.getByLabelText<HTMLInputElement>("Filter AddOns").value).toBe("AddOn39");
    expect(screen.getByText("10 of 400 AddOns in 400 folders")).toBeTruthy();
  });

  it("identifies with progress and Stop, then shows one package per project", async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    start(
      {
        fingerprint_wow_addons: async (args) => {
          shell!.send(args.onProgress as string, {
            completed: 0,
            total: 2,
            currentDirectory: "Bagnon",
          });
          await held;
          return (args.directoryNames as string[]).map((directoryName, i) => ({
            directoryName,
            fingerprint: i + 1,
          }));
        },
        match_curseforge_fingerprints: () =>
          JSON.stringify({
            data: {
              exactMatches: [
                {
                  id: 3358,
                  file: project(3358, [
                    ["DBM-Core", 99],
                    ["DBM-StatusBarTimers", 2],
                  ]).latestFiles[0],
                },
              ],
            },
          }),
        search_curseforge_mods: () => JSON.stringify({ data: [] }),
        cancel_addon_fingerprint: () => null,
        fetch_curseforge_mods: () =>
          JSON.stringify({
            data: [{ ...project(3358, []), name: "Deadly Boss Mods" }],
          }),
        load_addon_icons: () => [],
      },
      "cf-key",
    );
    fireEvent.click(await screen.findByRole("button", { name: "Identify AddOns" }));
    await screen.findByText("Reading Bagnon");
    expect(screen.getByText("0 / 3")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await screen.findByText("Stopping");
    expect(shell!.calls.some((c) => c.cmd === "cancel_addon_fingerprint")).toBe(true);
    release();
    await waitFor(() => expect(rows()).toEqual(["Bagnon", "Deadly Boss Mods", "ElvUI"]));
    expect(screen.getByRole("button", { name: "Identify AddOns" })).toBeTruthy();
    expect(screen.getByText("2 folders: DBM-Core, DBM-StatusBarTimers")).toBeTruthy();
  });
});

describe("an installation not read yet", () => {
  it("reads the AddOns folder on request and shows why it could not", async () => {
    shell = installFakeShell({
      ...storeHandlers(),
      "app.curseforge_api_key": () => null,
      scan_wow_addons: () => ({
        ok: false,
        error: { code: "addonsDirectoryMissing", message: "Missing AddOns directory at /x" },
      }),
    });
    renderPage(<AddonsWtfPage />);
    fireEvent.click(await screen.findByRole("button", { name: "Read AddOns" }));
    expect(await screen.findByText("Missing AddOns directory at /x")).toBeTruthy();
    expect(screen.getByText("This installation's AddOns have not been read yet.")).toBeTruthy();
  });
});

describe("the Settings tab", () => {
  it("is kept in the navigation store and lists accounts and characters", async () => {
    start();
    fireEvent.click(await screen.findByRole("tab", { name: /Settings/ }));
    expect(navigationStore.getState().addonDataTab).toBe("settings");
    expect(await screen.findByText("ANA#1")).toBeTruthy();
    expect(screen.getByText("Hero")).toBeTruthy();
    expect(screen.getByText("Twink")).toBeTruthy();
    expect(screen.getByText(/1 account · 2 characters/)).toBeTruthy();
  });

  it("draws the first characters with the tab and the others right after", async () => {
    const names = Array.from({ length: FIRST_CHARACTERS + 6 }, (_, i) => `Alt${i + 1}`);
    void saveWtfScanCache(
      RETAIL,
      wtfScan(names.map((name) => ["ANA#1", "Silvermoon", name] as [string, string, string])),
    );
    shell = installFakeShell({ ...storeHandlers(), "app.curseforge_api_key": () => null });
    renderPage(<AddonsWtfPage />, { addonDataTab: "settings" });
    const characters = () => document.querySelectorAll(".settings-character-name").length;
    await screen.findByText("Alt1");
    await waitFor(() => expect(characters()).toBe(names.length));
    expect(screen.getByText(`Alt${names.length}`)).toBeTruthy();
    expect(screen.getByText(new RegExp(`1 account · ${names.length} characters`))).toBeTruthy();
  });

  it("opens on the tab the store holds", async () => {
    void saveWtfScanCache(RETAIL, wtfScan([["BOB#2", "Argent Dawn", "Far"]]));
    shell = installFakeShell({ ...storeHandlers(), "app.curseforge_api_key": () => null });
    renderPage(<AddonsWtfPage />, { addonDataTab: "settings" });
    expect(await screen.findByText("Far")).toBeTruthy();
  });
});

describe("the referenced AddOns", () => {
  const refs = [
    {
      folder: "Details",
      name: "Details!",
      provider: "curseforge",
      projectId: "61284",
      version: "v1.0",
      websiteUrl: "https://www.curseforge.com/wow/addons/details",
    },
    {
      folder: "Bagnon",
      name: "",
      provider: "curseforge",
      projectId: "1592",
      version: "2.0",
      websiteUrl: "http://bagnon.example",
    },
    { folder: "Plater", name: "Plater", provider: "curseforge", projectId: "", version: "" },
  ];
  const installed = [
    { directoryName: "Details_Renamed", version: "1.0" },
    { directoryName: "Bagnon", version: "1.9" },
  ];
  const identities = {
    detailsrenamed: {
      directoryName: "Details_Renamed",
      projectId: 61284,
      name: "Details!",
      websiteUrl: null,
      iconUrl: null,
    },
  };

  it("sums up and tables each AddOn with its status and page", () => {
    const entries = compareReferencedAddons(refs, installed, identities);
    render(
      <>
        <ReferencedAddonsSummary entries={entries} />
        <ReferencedAddonsTable
          entries={entries}
          comparable
          iconFor={() => null}
          emptyMessage="None."
        />
      </>,
    );
    expect(screen.getByText("1 of 3 already installed")).toBeTruthy();
    expect(screen.getByText("1 a different version here")).toBeTruthy();
    expect(screen.getByText("1 not installed")).toBeTruthy();
    expect(screen.getByText("Details · installed as Details_Renamed")).toBeTruthy();
    expect(screen.getByText("1.9 here")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: "Page" })).toHaveLength(1);
    expect(screen.getByText("Not installed")).toBeTruthy();
  });

  it("says so when there is nothing", () => {
    render(
      <ReferencedAddonsTable
        entries={[]}
        comparable={false}
        iconFor={() => null}
        emptyMessage="This UI names no AddOns."
      />,
    );
    expect(screen.getByText("This UI names no AddOns.")).toBeTruthy();
  });
});
