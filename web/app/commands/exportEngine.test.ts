/** The export wrappers: what they send, the checks before sending, answers they refuse. */
import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, reject } from "../testing/fakeShell";
import { exportCommands, type ExportSelection } from ".";

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => shell?.remove());

const metadata = {
  includes: ["Interface/AddOns", "WTF"],
  addonDirectories: 0,
  savedVariablesFiles: 3,
  savedVariablesBytes: 4096,
  wtfFiles: 5,
  wtfDirectories: 4,
  settingsAddonCount: 2,
  validation: { requiredRoots: ["Interface", "WTF"], containsSavedVariables: true },
};
const result = {
  exportPath: "/ondri/Exports/x/My_Retail_setup.ondri",
  fileName: "My_Retail_setup.ondri",
  createdAtUnix: "1760000004",
  sizeBytes: 2048,
  gameVersionLabel: "11.1.5",
  metadata,
};
const job = {
  jobId: "export-1760000000-1",
  gamePath: "/wow/_retail_",
  state: "completed",
  progressPercent: 100,
  startedAtUnix: "1760000000",
  finishedAtUnix: "1760000000",
  result,
  errorMessage: null,
  cancelRequested: false,
};
const selection: ExportSelection = {
  addonDirectories: ["Details"],
  savedVariablePaths: ["WTF/Account/A/SavedVariables/Details.lua"],
  includeSettings: true,
  excludedCategories: ["macros"],
  scope: { accountName: "A", realmName: null, characterName: null },
  profileName: "Raid",
  description: "",
  shareFromCharacter: { accountName: "A", realmName: "R", characterName: "C" },
};

const calls = (cmd: string) => shell!.calls.filter((c) => c.cmd === cmd);

describe("the export wrappers", () => {
  it("send the selection member by member, and nothing the caller's object carries besides", async () => {
    shell = installFakeShell({ start_wow_export_profile: () => ({ ...job, state: "running" }) });
    const extra = { ...selection, unrelated: "x" } as ExportSelection;
    await exportCommands.startWowExport(" /wow/_retail_ ", extra);
    await exportCommands.startWowExport("/wow/_retail_", null);
    expect(calls("start_wow_export_profile").map((c) => c.args)).toEqual([
      { gamePath: "/wow/_retail_", selection },
      { gamePath: "/wow/_retail_", selection: null },
    ]);
  });

  it.each<[string, () => Promise<unknown>, string]>([
    [
      "a blank game path",
      () => exportCommands.listWowExportJobs("  "),
      "A WoW installation path is required.",
    ],
    [
      "a blank package to delete",
      () => exportCommands.deleteWowExport("/wow", " "),
      "No export package was selected for deletion.",
    ],
    [
      "a blank job to stop",
      () => exportCommands.cancelWowExportJob(""),
      "An export job id is required to stop a running export.",
    ],
  ])("refuse %s before sending anything", async (_name, act, message) => {
    shell = installFakeShell({});
    await expect(act()).rejects.toThrow(message);
    expect(shell.calls).toEqual([]);
  });

  it("refuse outside the desktop application", async () => {
    await expect(exportCommands.estimateWowExportSize("/wow", selection)).rejects.toThrow(
      "Export is only available in the Ondri desktop application.",
    );
    await expect(exportCommands.readProfileScreenshotPreview("/a.png")).rejects.toThrow(
      "Screenshot previews are only available in the desktop app.",
    );
    await expect(exportCommands.pickProfileScreenshots()).rejects.toThrow(
      "Choosing screenshots is only available in the desktop app.",
    );
  });

  it.each<[string, string, unknown, () => Promise<unknown>, string]>([
    [
      "a job in a state of its own",
      "list_wow_export_jobs",
      [{ ...job, state: "paused" }],
      () => exportCommands.listWowExportJobs("/wow"),
      "The export job list command returned an invalid response.",
    ],
    [
      "a result whose metadata has no validation",
      "list_wow_export_jobs",
      [{ ...job, result: { ...result, metadata: { ...metadata, validation: undefined } } }],
      () => exportCommands.listWowExportJobs("/wow"),
      "The export job list command returned an invalid response.",
    ],
    [
      "a thumbnail that is no picture",
      "read_wow_export_thumbnail",
      "/etc/passwd",
      () => exportCommands.readWowExportThumbnail("/wow", "/p.ondri"),
      "The export thumbnail command returned an invalid response.",
    ],
    [
      "a screenshot list with a text that is no picture",
      "read_wow_export_screenshots",
      ["data:image/png;base64,AA==", "data:text/html,<b>"],
      () => exportCommands.readWowExportScreenshots("/wow", "/p.ondri"),
      "The export screenshots command returned an invalid response.",
    ],
    [
      "an estimate without a file count",
      "estimate_wow_export_size",
      { totalBytes: 1, addonBytes: 0, savedVariablesBytes: 1, settingsBytes: 0 },
      () => exportCommands.estimateWowExportSize("/wow", selection),
      "The export size command returned an invalid response.",
    ],
    [
      "a folder answer without its path",
      "open_wow_exports_folder",
      { path: "/x" },
      () => exportCommands.openWowExportsFolder("/wow", null),
      "The open export folder command returned an invalid response.",
    ],
  ])("refuse %s", async (_name, cmd, answer, act, message) => {
    shell = installFakeShell({ [cmd]: () => answer });
    await expect(act()).rejects.toThrow(message);
  });

  it("give back null for a package without a picture, and pictures as they are", async () => {
    const png = "data:image/png;base64,iVBORw0KGgo=";
    shell = installFakeShell({
      read_wow_export_thumbnail: () => null,
      read_wow_export_banner: () => png,
      read_wow_export_screenshots: () => [],
      read_profile_screenshot_preview: () => png,
    });
    await expect(exportCommands.readWowExportThumbnail("/wow", "/p.ondri")).resolves.toBeNull();
    await expect(exportCommands.readWowExportBanner("/wow", "/p.ondri")).resolves.toBe(png);
    await expect(exportCommands.readWowExportScreenshots("/wow", "/p.ondri")).resolves.toEqual([]);
    await expect(exportCommands.readProfileScreenshotPreview("/a.png")).resolves.toBe(png);
  });

  it("give back only the members a folder and a deletion are read for", async () => {
    shell = installFakeShell({
      open_wow_exports_folder: () => ({ folderPath: "/ondri/Exports/x", extra: 1 }),
      delete_wow_export: () => ({ exportPath: "/e/a.ondri", fileName: "a.ondri", extra: 1 }),
    });
    await expect(exportCommands.openWowExportsFolder("/wow", "/e/a.ondri")).resolves.toEqual({
      folderPath: "/ondri/Exports/x",
    });
    await expect(exportCommands.deleteWowExport("/wow", "/e/a.ondri")).resolves.toEqual({
      exportPath: "/e/a.ondri",
      fileName: "a.ondri",
    });
    expect(calls("open_wow_exports_folder")[0]?.args).toEqual({
      gamePath: "/wow",
      exportPath: "/e/a.ondri",
    });
  });

  it.each<[string, unknown, string]>([
    [
      "the core's record carries only its message",
      {
        code: "invalidExportArchive",
        message:
          "Export archive is invalid: The export package is outside this installation's export folder.",
      },
      "Export archive is invalid: The export package is outside this installation's export folder.",
    ],
    ["a text is the message", "the disk is full", "the disk is full"],
    ["anything else takes the fallback", 42, "Starting export failed with an unknown error."],
  ])("a failure: %s", async (_name, failure, message) => {
    shell = installFakeShell({ start_wow_export_profile: () => reject(failure) });
    const error = await exportCommands.startWowExport("/wow", selection).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(message);
  });
});
