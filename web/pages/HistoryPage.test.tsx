import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { recordActivity, readActivityLog, type ActivityEntry } from "../app/activityLog";
import type { BackupSummary } from "../app/commands";
import { notificationStore } from "../app/notifications";
import { installFakeShell, reject, type Handler } from "../app/testing/fakeShell";
import { CLASSIC, RETAIL, renderPage, storeHandlers } from "../app/testing/pages";
import { formatDateTime } from "../app/format/formatters";
import HistoryPage from "./HistoryPage";
import { backupState, metaLine, restoreTexts } from "./history/historyRows";

let shell: ReturnType<typeof installFakeShell> | null = null;
beforeEach(() => notificationStore.setState({ notifications: [] }));
afterEach(() => shell?.remove());

const entry = (id: string, more: Partial<ActivityEntry> = {}): ActivityEntry => ({
  id,
  kind: "clone",
  outcome: "completed",
  at: "2025-06-01T10:00:00.000Z",
  gamePath: RETAIL,
  title: "Hero → Twink",
  detail: "10 files · 2.7 KB · 3 AddOns switched",
  backupPath: `${RETAIL}/Backups/Files/ondri-backup-1-files.zip`,
  backupFileName: "ondri-backup-1-files.zip",
  packagePath: null,
  errorMessage: null,
  ...more,
});

const summary = (backupPath: string, restoresFiles = true): BackupSummary => ({
  backupPath,
  fileName: backupPath.split("/").at(-1)!,
  createdAtUnix: "1",
  sizeBytes: 10,
  includes: ["WTF"],
  fileCount: 3,
  reason: null,
  addons: [],
  gameSettingsFileCount: 0,
  characterCount: 1,
  restoresFiles,
});

describe("an entry's restore point", () => {
  const listed = (gamePath: string, backupPath: string) => ({
    gamePath,
    backup: summary(backupPath),
  });
  const backups = [
    listed(RETAIL, `${RETAIL}\\Backups\\Files\\ondri-backup-1-files.zip`),
    listed(CLASSIC, `${CLASSIC}/Backups/Files/ondri-backup-2-files.zip`),
  ];
  const known = [RETAIL, CLASSIC];
  type Listed = ReturnType<typeof listed>;
  it.each<[string, ActivityEntry, string[], Listed[] | undefined, string, string]>([
    [
      "none named",
      entry("a", { backupPath: null, backupFileName: null }),
      known,
      backups,
      "none",
      "",
    ],
    [
      "present, spelled with other slashes and case",
      entry("a", { backupPath: `${RETAIL.toUpperCase()}/Backups/Files/ondri-backup-1-files.zip` }),
      known,
      backups,
      "present",
      " · restore point kept",
    ],
    [
      "gone from the list",
      entry("a", { backupPath: `${RETAIL}/Backups/other.zip` }),
      known,
      backups,
      "deleted",
      " · backup deleted",
    ],
    ["the lists not read yet", entry("a"), known, undefined, "unknown", " · restore point kept"],
    [
      // Whichever installation is selected: the entry is read against its own.
      "of another installation",
      entry("a", {
        gamePath: CLASSIC,
        backupPath: `${CLASSIC}/Backups/Files/ondri-backup-2-files.zip`,
      }),
      known,
      backups,
      "present",
      " · restore point kept",
    ],
    [
      "of another installation's list, under this one's name",
      entry("a", { gamePath: CLASSIC }),
      known,
      backups,
      "deleted",
      " · backup deleted",
    ],
    [
      "of an installation no longer known",
      entry("a", { gamePath: "/gone/_retail_" }),
      known,
      backups,
      "elsewhere",
      " · restore point kept",
    ],
  ])("%s", (_name, e, paths, list, kind, line) => {
    const state = backupState(e, paths, list);
    expect(state.kind).toBe(kind);
    expect(metaLine(e, state)).toBe(`${formatDateTime(e.at)}${line}`);
  });

  it.each<[string, ActivityEntry["kind"], boolean, string, string]>([
    ["a whole backup", "import", false, "Restore backup", "Replace current files?"],
    [
      "an import's restore point",
      "import",
      true,
      "Undo this import",
      "Undo that import? The files it replaced come back and the ones it added are removed.",
    ],
    [
      "a clone's restore point",
      "clone",
      true,
      "Undo this clone",
      "Undo that clone? The files it replaced come back and the ones it added are removed.",
    ],
  ])("%s offers its own undo", (_name, kind, files, label, question) => {
    const texts = restoreTexts(entry("a", { kind }), summary("/x.zip", files));
    expect([texts.button, texts.question]).toEqual([label, question]);
  });
});

function open(entries: ActivityEntry[], handlers: Record<string, Handler> = {}) {
  for (const e of [...entries].reverse()) recordActivity(e);
  shell = installFakeShell({
    ...storeHandlers([RETAIL, CLASSIC]),
    list_wow_backups: () => [summary(`${RETAIL}/Backups/Files/ondri-backup-1-files.zip`)],
    ...handlers,
  });
  return renderPage(<HistoryPage />);
}

const flush = () =>
  act(async () => {
    for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });
const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });

describe("the History page", () => {
  it("says what it is for while nothing has run, and cannot be cleared", async () => {
    open([]);
    await flush();
    screen.getByText(
      "Nothing yet. Once you import, export or clone a UI, it is listed here with the backup it took.",
    );
    expect(button("Clear").disabled).toBe(true);
    expect(screen.queryByRole("tablist")).toBeNull();
  });

  it("filters by kind, with counts, and marks stopped and failed entries", async () => {
    open([
      entry("clone-1"),
      entry("export-1", {
        kind: "export",
        title: "My UI.ondri",
        outcome: "failed",
        errorMessage: "disk full",
        backupPath: null,
        backupFileName: null,
      }),
      entry("clone-2", { outcome: "cancelled", backupPath: null, backupFileName: null }),
    ]);
    await flush();
    const tabs = within(screen.getByRole("tablist", { name: "Filter history by what was done" }));
    expect(tabs.getAllByRole("tab").map((t) => t.textContent)).toEqual([
      "All3",
      "Clones2",
      "Imports0",
      "Exports1",
    ]);
    screen.getByText("Failed");
    screen.getByText("Stopped");
    screen.getByText("disk full");
    fireEvent.click(tabs.getByRole("tab", { name: /Imports/ }));
    screen.getByText("No entry of that kind.");
    fireEvent.click(tabs.getByRole("tab", { name: /Exports/ }));
    expect(screen.getAllByRole("listitem")).toHaveLength(1);
  });

  it("undoes a clone from its restore point after asking, and says how it went", async () => {
    open(
      [
        entry("clone-1"),
        entry("clone-0", { backupPath: `${RETAIL}/Backups/gone.zip`, backupFileName: "gone.zip" }),
      ],
      {
        restore_wow_backup: (args) => ({
          backupPath: args.backupPath,
          restoredAtUnix: "2",
          restoredPaths: ["WTF"],
          restoredFileCount: 1204,
          removedFileCount: 10,
          keptLinks: [],
        }),
      },
    );
    await flush();
    screen.getByText(/· backup deleted$/);
    expect(screen.getAllByRole("button", { name: "Undo this clone" })).toHaveLength(1);
    fireEvent.click(button("Undo this clone"));
    screen.getByText(
      "Undo that clone? The files it replaced come back and the ones it added are removed.",
    );
    fireEvent.click(button("Restore"));
    await flush();
    const restore = shell!.calls.find((c) => c.cmd === "restore_wow_backup");
    expect(restore?.args).toEqual({
      gamePath: RETAIL,
      backupPath: `${RETAIL}/Backups/Files/ondri-backup-1-files.zip`,
    });
    const notice = notificationStore.getState().notifications[0];
    expect([notice?.title, notice?.description]).toEqual([
      "Restore finished",
      "Put back 1,204 files and removed 10 files the clone had added.",
    ]);
    expect(readActivityLog()).toHaveLength(2);
    // Undone, the entry says so and has nothing more to undo.
    const row = screen.getByText("Undone").closest("li")!;
    expect(within(row).queryByRole("button", { name: "Undo this clone" })).toBeNull();
    expect(row.textContent).toMatch(/undone /);
    expect(readActivityLog().find((e) => e.id === "clone-1")?.undoneAt).toBeTruthy();
  });

  it("keeps an entry undone when its job is recorded again", () => {
    recordActivity(entry("clone-1", { undoneAt: "2025-06-01T11:00:00.000Z" }));
    recordActivity(entry("clone-1", { detail: "more known now" }));
    const [again] = readActivityLog();
    expect([again?.detail, again?.undoneAt]).toEqual([
      "more known now",
      "2025-06-01T11:00:00.000Z",
    ]);
  });

  it("shows a failed restore above the list and leaves the log as it was", async () => {
    open([entry("clone-1")], {
      restore_wow_backup: () =>
        reject({ code: "restoreFailed", message: "Restoring backup failed: busy" }),
    });
    await flush();
    fireEvent.click(button("Undo this clone"));
    fireEvent.click(button("Restore"));
    await flush();
    expect(screen.getAllByText("Restoring backup failed: busy").length).toBeGreaterThan(0);
    expect(notificationStore.getState().notifications[0]?.title).toBe("Restore failed");
    expect(readActivityLog()).toHaveLength(1);
  });

  it("clears the log after asking, and the page follows another window's change", async () => {
    open([entry("clone-1")]);
    await flush();
    fireEvent.click(button("Clear"));
    screen.getByText("Forget all of it?");
    fireEvent.click(button("Cancel"));
    expect(readActivityLog()).toHaveLength(1);
    fireEvent.click(button("Clear"));
    fireEvent.click(button("Clear history"));
    screen.getByText(
      "Nothing yet. Once you import, export or clone a UI, it is listed here with the backup it took.",
    );

    act(() => {
      window.localStorage.setItem("ondri.activity.v1", JSON.stringify([entry("from-elsewhere")]));
      window.dispatchEvent(new StorageEvent("storage", { key: "ondri.activity.v1" }));
    });
    screen.getByText("Hero → Twink");
  });
});
