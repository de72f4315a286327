import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { navigationStore, initialNavigation } from "../app/navigation";
import { notificationStore } from "../app/notifications";
import {
  backupJob,
  quietClient,
  signOutBackend,
  signedInBackend,
  summary,
  withSession,
} from "../app/testing/backups";
import { installFakeShell, type Handler } from "../app/testing/fakeShell";
import { RETAIL, installationState, installedAddon, wtfScan } from "../app/testing/pages";
import { saveAddonScanCache, saveWtfScanCache } from "../app/addons/scans";
import BackupsPage from "./BackupsPage";

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => {
  shell?.remove();
  shell = null;
  signOutBackend();
  window.localStorage.clear();
  notificationStore.setState({ notifications: [] });
});

const hero = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" };

type State = Omit<
  ReturnType<typeof installationState>,
  "selectedAccountName" | "selectedRealmName" | "selectedCharacterName"
> & {
  selectedAccountName: string | null;
  selectedRealmName: string | null;
  selectedCharacterName: string | null;
};

function open(
  handlers: Record<string, Handler>,
  state: State = installationState(),
  focusedBackupPath: string | null = null,
) {
  void saveWtfScanCache(
    RETAIL,
    wtfScan([
      ["ANA#1", "Silvermoon", "Hero"],
      ["ANA#1", "Silvermoon", "Twink"],
      ["BOB#2", "Argent Dawn", "Far"],
    ]),
  );
  shell = installFakeShell({
    "store.get": (args) => (args.key === "wowInstallationState" ? state : null),
    "store.set": () => null,
    "store.save": () => null,
    list_wow_backups: () => [],
    list_wow_backup_jobs: () => [],
    ...handlers,
  });
  navigationStore.setState({ ...initialNavigation, currentPage: "backups", focusedBackupPath });
  render(<BackupsPage />, { wrapper: withSession(quietClient()) });
  return shell;
}

const rowOf = async (title: string) => (await screen.findAllByText(title))[0]!.closest("li")!;

describe("creating a backup", () => {
  it("backs up the selected character, without the Interface folder", async () => {
    const calls = open(
      { start_wow_backup: () => backupJob({ scope: "Character" }) },
      {
        ...installationState(),
        selectedAccountName: hero.accountName,
        selectedRealmName: hero.realmName,
        selectedCharacterName: hero.characterName,
      },
    ).calls;
    expect(await screen.findByText("Covers Hero.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Create backup" }));
    await waitFor(() => expect(calls.some((c) => c.cmd === "start_wow_backup")).toBe(true));
    expect(calls.find((c) => c.cmd === "start_wow_backup")?.args).toEqual({
      gamePath: RETAIL,
      scope: "character",
      ...hero,
      includeInterface: false,
    });
  });

  it("without the CurseForge features, does not send the player to CurseForge for the AddOns", async () => {
    open({});
    expect(
      await screen.findByText(
        "Not copied — install them again the way you first did, and your settings fit straight back on.",
      ),
    ).toBeTruthy();
    expect(screen.queryByText(/CurseForge/)).toBeNull();
  });

  it("names the whole installation without an account, and narrows as names are picked", async () => {
    open({});
    expect(await screen.findByText("Covers all accounts.")).toBeTruthy();
    expect(await screen.findByText("3 characters")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Account"), { target: { value: "ANA#1" } });
    expect(await screen.findByText("Covers ANA#1.")).toBeTruthy();
    expect(await screen.findByText("2 characters")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Realm"), { target: { value: "Silvermoon" } });
    expect(await screen.findByText("Covers Silvermoon.")).toBeTruthy();
  });

  it("shows the running job with its progress instead of the button, and stops it", async () => {
    const running = backupJob({ processedBytes: 0, totalBytes: 0, outputSizeBytes: 0 });
    const calls = open({
      list_wow_backup_jobs: () => [running],
      cancel_wow_backup_job: () => ({ ...running, state: "cancelled" }),
    }).calls;
    expect(await screen.findByText("Creating Full")).toBeTruthy();
    expect(screen.getByText(/Measuring…/)).toBeTruthy();
    expect(screen.getByRole("progressbar", { name: "Backup progress" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Create backup" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await waitFor(() =>
      expect(calls.find((c) => c.cmd === "cancel_wow_backup_job")?.args).toEqual({
        jobId: running.jobId,
      }),
    );
  });
});

describe("the list of restore points", () => {
  it("says what to do when there is none, or no installation", async () => {
    open({});
    expect(
      await screen.findByText("No restore point exists yet. Create one before your next import."),
    ).toBeTruthy();
    shell?.remove();
  });

  it("asks for an installation first", async () => {
    open({}, { ...installationState([]) });
    expect(await screen.findByText("Select an installation in Settings first.")).toBeTruthy();
    // No form of zeros: the panel says there is nothing to back up, and where to go.
    expect(screen.getByText(/No World of Warcraft installation is known yet/)).toBeTruthy();
    expect(screen.queryByText(/stay installed/)).toBeNull();
    expect(screen.queryByRole("button", { name: /Create/ })).toBeNull();
  });

  it("restores an import's restore point after asking, and reports what it put back", async () => {
    const undo = summary("ondri-backup-1760000000-files.zip", {
      includes: ["WTF/Account/ANA#1"],
      restoresFiles: true,
      reason: "Before importing Clean Frames",
    });
    const calls = open({
      list_wow_backups: () => [undo],
      restore_wow_backup: () => ({
        backupPath: undo.backupPath,
        restoredAtUnix: "1760000100",
        restoredPaths: [],
        restoredFileCount: 1,
        removedFileCount: 2,
        keptLinks: [],
      }),
    }).calls;
    const row = await rowOf("Account ANA#1");
    fireEvent.click(within(row).getByRole("button", { name: "Restore" }));
    expect(
      within(row).getByText(
        "Undo that import? The files it replaced come back and the ones it added are removed.",
      ),
    ).toBeTruthy();
    fireEvent.click(within(row).getByRole("button", { name: "Restore" }));
    await waitFor(() =>
      expect(calls.find((c) => c.cmd === "restore_wow_backup")?.args).toEqual({
        gamePath: RETAIL,
        backupPath: undo.backupPath,
      }),
    );
    await waitFor(() =>
      expect(notificationStore.getState().notifications[0]).toMatchObject({
        title: "Restore finished",
        description: "Put back 1 file and removed 2 files the import had added.",
      }),
    );
  });

  // A backup replaces whole folders: what it removes is what it did not hold, never files an
  // import "had added"; links it left are named, and none of their files is counted.
  it("says what a backup's restore put back, removed and left as it was", async () => {
    const backup = summary("ondri-backup-1760000000-wtf.zip", { includes: ["WTF"] });
    open({
      list_wow_backups: () => [backup],
      restore_wow_backup: () => ({
        backupPath: backup.backupPath,
        restoredAtUnix: "1760000100",
        restoredPaths: ["WTF"],
        restoredFileCount: 86,
        removedFileCount: 12,
        keptLinks: ["WTF/Account/ANA#1/SavedVariables"],
      }),
    });
    const row = await rowOf("All settings");
    fireEvent.click(within(row).getByRole("button", { name: "Restore" }));
    fireEvent.click(within(row).getByRole("button", { name: "Restore" }));
    await waitFor(() =>
      expect(notificationStore.getState().notifications[0]).toMatchObject({
        title: "Restore finished",
        description:
          "Put back 86 files and removed 12 files the backup did not hold. Left a linked folder as it is: WTF/Account/ANA#1/SavedVariables.",
      }),
    );
  });

  it("deletes after asking, and says a failure on the row it happened to", async () => {
    const backup = summary("a.zip", { includes: ["WTF"] });
    const calls = open({
      list_wow_backups: () => [backup],
      delete_wow_backup: () => ({
        ok: false,
        error: { code: "ioError", message: "The archive is in use." },
      }),
    }).calls;
    const row = await rowOf("All settings");
    fireEvent.click(within(row).getByRole("button", { name: "Delete" }));
    expect(within(row).getByText("Delete permanently?")).toBeTruthy();
    fireEvent.click(within(row).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(calls.some((c) => c.cmd === "delete_wow_backup")).toBe(true));
    expect(await within(row).findByText("The archive is in use.")).toBeTruthy();
    expect(document.querySelector(".backups-failures")).toBeNull();
    expect(notificationStore.getState().notifications[0]).toMatchObject({ title: "Delete failed" });
  });

  it("opens a row into its details", async () => {
    open({
      list_wow_backups: () => [
        summary("a.zip", {
          includes: ["WTF/Account/ANA#1/Silvermoon/Hero"],
          addons: ["ElvUI", "ElvUI_Options", "Details", "Blizzard_Console"],
          fileCount: 1234,
        }),
      ],
    });
    const row = await rowOf("Hero of Silvermoon");
    fireEvent.click(
      within(row).getByRole("button", { name: "Show details of Hero of Silvermoon" }),
    );
    expect(within(row).getByText("AddOns you need for this")).toBeTruthy();
    expect(within(row).getByText("ElvUI")).toBeTruthy();
    expect(within(row).getByText("Details")).toBeTruthy();
    expect(within(row).queryByText("Blizzard_Console")).toBeNull();
    expect(within(row).getByText("1,234")).toBeTruthy();
    expect(within(row).getByText("/program/Backups/x/a.zip")).toBeTruthy();
  });
});

describe("the AddOns a restore point names", () => {
  async function details(addons: string[]) {
    open({
      list_wow_backups: () => [summary("a.zip", { includes: ["WTF/Account/ANA#1"], addons })],
    });
    const row = await rowOf("Account ANA#1");
    fireEvent.click(within(row).getByRole("button", { name: "Show details of Account ANA#1" }));
    return row;
  }

  it("compares them with the installed AddOns, one entry per AddOn", async () => {
    void saveAddonScanCache(RETAIL, [installedAddon("ElvUI"), installedAddon("ElvUI_Options")]);
    const row = await details(["ElvUI", "ElvUI_Options", "Details", "Blizzard_Console"]);
    expect(within(row).getByText("1 of 2 already installed")).toBeTruthy();
    expect(within(row).getByText("1 not installed")).toBeTruthy();
    expect(within(row).getByText("Installed")).toBeTruthy();
    expect(within(row).getByText("Not installed")).toBeTruthy();
    expect(within(row).getByText("2 AddOns")).toBeTruthy();
  });

  it("leaves the comparison out while nothing is installed", async () => {
    const row = await details(["ElvUI", "Details"]);
    expect(within(row).getByText("ElvUI")).toBeTruthy();
    expect(within(row).queryByText(/already installed/)).toBeNull();
    expect(within(row).queryByText("Not installed")).toBeNull();
  });

  it("shows 24 at first and the rest on request", async () => {
    const names = Array.from({ length: 30 }, (_, i) => `Addon${String(i).padStart(2, "0")}`);
    const row = await details(names);
    expect(within(row).getByText("Addon23")).toBeTruthy();
    expect(within(row).queryByText("Addon24")).toBeNull();
    fireEvent.click(within(row).getByRole("button", { name: "Show all 30 — 6 more" }));
    expect(within(row).getByText("Addon29")).toBeTruthy();
    expect(within(row).getByRole("button", { name: "Show fewer" })).toBeTruthy();
  });
});

describe("opened for one restore point", () => {
  it("shows that restore point's details", async () => {
    const backup = summary("a.zip", { includes: ["WTF/Account/ANA#1"] });
    open({ list_wow_backups: () => [backup] }, installationState(), backup.backupPath);
    const row = await rowOf("Account ANA#1");
    expect(within(row).getByText("Stored at")).toBeTruthy();
    expect(navigationStore.getState().focusedBackupPath).toBeNull();
  });
});

describe("restore points in the cloud", () => {
  async function cloudRows() {
    const { backend, userId } = signedInBackend();
    const client = backend.clientAs({ role: "authenticated", userId });
    const row = (file_name: string, covers: string[], created_at: string) =>
      client.from("backups").insert({
        scope: "account",
        storage_path: `${userId}/1-${file_name}`,
        file_size_bytes: 2048,
        file_name,
        covers,
        file_count: 4,
        addons: [],
        game_version: "_retail_",
        game_build: "11.1.5.60822",
        created_at,
      });
    await row("both.zip", ["WTF/Account/BOB#2"], "2025-10-09T10:00:00.000Z");
    await row("far.zip", ["WTF/Account/ANA#1/Argent Dawn"], "2025-10-08T10:00:00.000Z");
    return open({
      list_wow_backups: () => [
        summary("both.zip", { includes: ["WTF/Account/BOB#2"] }),
        summary("big.zip", {
          includes: ["WTF/Account/ANA#1/Silvermoon/Hero"],
          sizeBytes: 60_000_000,
        }),
      ],
    });
  }

  it("offers each row the steps that fit where it is", async () => {
    await cloudRows();
    const cloudOnly = await rowOf("Argent Dawn on ANA#1");
    expect(within(cloudOnly).getByText("In the cloud")).toBeTruthy();
    expect(within(cloudOnly).getByRole("button", { name: "Download" })).toBeTruthy();
    expect(within(cloudOnly).getByRole("button", { name: "Remove from cloud" })).toBeTruthy();
    expect(within(cloudOnly).queryByRole("button", { name: "Restore" })).toBeNull();
    expect(within(cloudOnly).queryByRole("button", { name: "Delete" })).toBeNull();

    const both = await rowOf("Account BOB#2");
    expect(within(both).getByText("Also in the cloud")).toBeTruthy();
    expect(within(both).getByText("Retail 11.1.5")).toBeTruthy();
    expect(within(both).queryByRole("button", { name: "Send to cloud" })).toBeNull();
    fireEvent.click(within(both).getByRole("button", { name: "Delete" }));
    expect(
      within(both).getByText("Delete the copy on this PC? The one in the cloud stays."),
    ).toBeTruthy();

    const big = await rowOf("Hero of Silvermoon");
    expect(within(big).getByText("Too large to send — over 50.0 MB")).toBeTruthy();
    expect(within(big).queryByRole("button", { name: "Send to cloud" })).toBeNull();
  });

  it("filters by place and finds a realm by name", async () => {
    await cloudRows();
    await rowOf("Argent Dawn on ANA#1");
    fireEvent.change(screen.getByLabelText("Where"), { target: { value: "cloud" } });
    expect(screen.queryByText("Hero of Silvermoon")).toBeNull();
    expect(screen.getByText("Account BOB#2")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Where"), { target: { value: "all" } });
    fireEvent.change(screen.getByLabelText("Search restore points"), {
      target: { value: "argent" },
    });
    expect(screen.getByText("Argent Dawn on ANA#1")).toBeTruthy();
    expect(screen.queryByText("Account BOB#2")).toBeNull();
    fireEvent.change(screen.getByLabelText("Search restore points"), {
      target: { value: "nowhere" },
    });
    expect(
      screen.getByText("No restore point matches this filter. 3 exist in total."),
    ).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Clear filter" }));
    });
    expect(screen.getByText("Hero of Silvermoon")).toBeTruthy();
  });
});

describe("a backend without cloud restore points", () => {
  it("lists the PC's restore points without a word about the cloud", async () => {
    const { backend } = signedInBackend();
    backend.fail((r) => r.name === "backups", {
      code: "42P01",
      message: 'relation "public.backups" does not exist',
    });
    open({ list_wow_backups: () => [summary("a.zip", { includes: ["WTF"] })] });
    expect(await screen.findByText("All settings")).toBeTruthy();
    await waitFor(() => expect(backend.requests.some((r) => r.name === "backups")).toBe(true));
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
