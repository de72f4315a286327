/**
 * The library's sync with the account and the record of a UI installed from a listing, in the
 * real window, with the in-memory backend in place of the hosted one and a signed-in account:
 * the library on this PC reaches the account at start and the Settings page counts it, Sync
 * now brings what another PC added, and an import handed over from a listing leaves its record
 * in the installed UIs file once it has completed. The store files are checked on the disk.
 */
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { savedProfile } from "../app/testing/library";
import {
  characters,
  chooseCharacter,
  exportCharacterPackage,
  pageShots,
  press,
  type Character,
} from "./flows/import";
import {
  shootFailure,
  syncNowBringsAnotherPcsUi,
  writeInstallations,
  writeLibrary,
} from "./flows/sharing";
import { App, makeFixture, waitFor, WORK_MS } from "./harness";

const UI = "90000000-0000-4000-8000-000000000001";
const FROM_ANOTHER_PC = "90000000-0000-4000-8000-000000000002";

describe("sharing in the real window", () => {
  let app: App;
  let game = "";
  let source: Character;
  let target: Character;

  beforeAll(async () => {
    app = await App.launch({
      name: "sharing",
      initScript: "window.__ONDRI_MEMORY_BACKEND__ = { signedIn: true };",
      prepare: (f) => {
        makeFixture(join(f.root, "pc"), ["--characters", "2", "--seed", "3"]);
        game = join(f.root, "pc", "World of Warcraft/_retail_");
        [source, target] = characters(game) as [Character, Character];
        writeInstallations(f.data, [game]);
        writeLibrary(f.data, [savedProfile({ id: UI, name: "Raid Frames", tags: ["Raid"] })]);
      },
    });
  });
  afterEach((context) => shootFailure(app, context));
  afterAll(async () => {
    await app?.stop();
  });

  it("syncs the library at start, counts it on the Settings page, and Sync now brings what another PC added", async () => {
    await app.session.waitForText("Welcome", 30_000);
    await syncNowBringsAnotherPcsUi(
      app,
      // Another PC of the account added a UI.
      () =>
        app.session.execute((id: string) => {
          const rows = window.__ondriMemoryBackend!.db.rows("profile_library");
          rows.push({
            ...rows[0]!,
            id,
            name: "Arena Frames",
            updated_at: new Date().toISOString(),
          });
        }, FROM_ANOTHER_PC),
      ["Arena Frames", "Raid Frames"],
    );
  });

  it("records the UI installed from a listing once its import has completed", async () => {
    const s = app.session;
    const packagePath = await exportCharacterPackage(app, game, source, "Raid Frames");
    const listing = {
      libraryId: UI,
      slug: "raid-frames",
      name: "Raid Frames",
      version: "1.2.0",
      versionId: "90000000-0000-4000-8000-0000000000a1",
    };
    // The listing page's hand-over: the downloaded package and the listing it came from.
    await s.execute(
      (path: string, from: Record<string, unknown>) => {
        const navigation = window.__ondriNavigation!.getState();
        navigation.setPendingImportPath(path);
        navigation.setPendingImportListing(from);
        navigation.setCurrentPage("importUi");
      },
      packagePath,
      listing,
    );
    await s.waitForTitle("Import UI | Ondri");
    await s.waitForText("Which character is this for?", 30_000);
    await chooseCharacter(app, "Your character", target);
    await s.waitForText("Analysis complete!", 60_000);
    await press(app, "Continue");
    await s.waitForText("What will change", WORK_MS);
    expect(existsSync(join(app.folders.data, "ondri-installed.json"))).toBe(false);
    await press(app, "Back up and import");
    await s.waitForText("Import Complete!", 120_000);

    const file = join(app.folders.data, "ondri-installed.json");
    const installed = await waitFor(
      "the installed UI's record",
      () => {
        if (!existsSync(file)) return undefined;
        const stored = JSON.parse(readFileSync(file, "utf8")) as {
          installedUis?: { schemaVersion: number; installed: Record<string, unknown>[] };
        };
        return stored.installedUis;
      },
      30_000,
    );
    expect(installed.schemaVersion).toBe(1);
    expect(installed.installed).toHaveLength(1);
    expect(installed.installed[0]).toMatchObject({ ...listing, gamePath: game });
    expect(Date.parse(installed.installed[0]!.installedAt as string)).not.toBeNaN();
    await pageShots(app, "import-listing-complete");
  });
});
