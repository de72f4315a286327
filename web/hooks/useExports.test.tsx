import { act, renderHook } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ExportJob } from "../app/commands";
import { notificationStore } from "../app/notifications";
import { installFakeShell } from "../app/testing/fakeShell";
import { shownExportPercent, useExports } from "./useExports";
import { useRunningJobs } from "./useRunningJobs";

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => {
  shell?.remove();
  shell = null;
  vi.useRealTimers();
});

const GAME = "/wow/_retail_";
const job = (more: Partial<ExportJob>): ExportJob => ({
  jobId: "export-1-1",
  gamePath: GAME,
  state: "running",
  progressPercent: 0,
  startedAtUnix: "1",
  finishedAtUnix: null,
  result: null,
  errorMessage: null,
  cancelRequested: false,
  ...more,
});

describe("the percent an export row shows", () => {
  it.each<[ExportJob["state"], number, number]>([
    ["running", 0, 0],
    ["running", 42, 42],
    ["running", 99, 99],
    ["running", 100, 99],
    ["running", 250, 99],
    ["completed", 100, 100],
    ["completed", 97, 100],
    ["failed", 0, 0],
    ["cancelled", 100, 99],
  ])("%s at %i shows %i", (state, reported, shown) => {
    expect(shownExportPercent({ state, progressPercent: reported })).toBe(shown);
  });
});

function wrapper() {
  const client = new QueryClient({
    defaultOptions: { queries: { retry: false, staleTime: 30_000 }, mutations: { retry: false } },
  });
  return ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
}

const settle = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(5);
  });

describe("useExports", () => {
  it("asks for an installation before it starts, measures, opens or deletes anything", async () => {
    shell = installFakeShell({});
    const { result } = renderHook(() => useExports(null), { wrapper: wrapper() });
    expect(result.current.exportJobs.data).toEqual([]);
    const selection = {
      addonDirectories: [],
      savedVariablePaths: [],
      includeSettings: true,
      profileName: "x",
      description: "",
    };
    const failures = await Promise.all([
      result.current.exportProfile.mutateAsync(selection).catch((e: Error) => e.message),
      result.current.exportSizeEstimate.mutateAsync(selection).catch((e: Error) => e.message),
      result.current.openExportsFolder.mutateAsync(null).catch((e: Error) => e.message),
      result.current.deleteExport.mutateAsync("/p.ondri").catch((e: Error) => e.message),
    ]);
    expect(failures).toEqual([
      "Select a WoW installation before exporting a profile.",
      "Select a WoW installation before calculating export data size.",
      "Select a WoW installation before opening the export folder.",
      "Select a WoW installation before deleting an export package.",
    ]);
    expect(shell.calls).toEqual([]);
  });

  it("polls every 750 ms while a job runs, then reads the package list once for the new package", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    let jobs: ExportJob[] = [job({ progressPercent: 100 })];
    shell = installFakeShell({
      list_wow_export_jobs: () => jobs,
      list_wow_exports: () => [],
      list_wow_backup_jobs: () => [],
      list_ondri_import_jobs: () => [],
      list_character_clone_jobs: () => [],
    });
    const { result } = renderHook(() => ({ e: useExports(GAME), running: useRunningJobs(GAME) }), {
      wrapper: wrapper(),
    });
    await settle();
    const count = (cmd: string) => shell!.calls.filter((c) => c.cmd === cmd).length;
    expect(result.current.e.runningJob?.jobId).toBe("export-1-1");
    expect(result.current.e.isExportingProfile).toBe(true);
    // The frame's list of running jobs shows 99 as well.
    expect(result.current.running.map((r) => r.percent)).toEqual([99]);
    const lists = count("list_wow_exports");

    await act(async () => {
      await vi.advanceTimersByTimeAsync(750);
    });
    expect(count("list_wow_export_jobs")).toBeGreaterThanOrEqual(2);

    jobs = [
      job({
        state: "completed",
        progressPercent: 100,
        result: {
          exportPath: "/e/a.ondri",
          fileName: "a.ondri",
          createdAtUnix: "2",
          sizeBytes: 1,
          gameVersionLabel: "11",
          metadata: {
            includes: [],
            addonDirectories: 0,
            savedVariablesFiles: 0,
            savedVariablesBytes: 0,
            wtfFiles: 0,
            wtfDirectories: 0,
            settingsAddonCount: 0,
            validation: { requiredRoots: [], containsSavedVariables: false },
          },
        },
      }),
    ];
    await act(async () => {
      await vi.advanceTimersByTimeAsync(750);
    });
    expect(result.current.e.latestCompletedJob?.jobId).toBe("export-1-1");
    expect(result.current.e.runningJob).toBeNull();
    expect(count("list_wow_exports")).toBe(lists + 1);

    const polled = count("list_wow_export_jobs");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5000);
    });
    expect(count("list_wow_export_jobs")).toBe(polled);
    expect(count("list_wow_exports")).toBe(lists + 1);
  });

  it("tells of a deleted package and reads the list again", async () => {
    notificationStore.setState({ notifications: [] });
    shell = installFakeShell({
      list_wow_export_jobs: () => [],
      list_wow_exports: () => [],
      delete_wow_export: () => ({ exportPath: "/e/a.ondri", fileName: "a.ondri" }),
    });
    const { result } = renderHook(() => useExports(GAME), { wrapper: wrapper() });
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 10));
    });
    const before = shell.calls.filter((c) => c.cmd === "list_wow_exports").length;
    await act(async () => {
      await result.current.deleteExport.mutateAsync("/e/a.ondri");
      await new Promise((resolve) => setTimeout(resolve, 10));
    });
    const notice = notificationStore.getState().notifications[0];
    expect([notice?.title, notice?.description]).toEqual(["Profile deleted", "a.ondri"]);
    expect(shell.calls.filter((c) => c.cmd === "list_wow_exports").length).toBe(before + 1);
  });
});
