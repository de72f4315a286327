/**
 * `make run BACKEND=local` in the real window: the backend its launcher stands up
 * (backend/testing/local.ts: the loopback front over a PostgreSQL of its own, one account there
 * from the start) and the settings it gives the program. The web view trusts the front through
 * the program's own setting, not through WebDriver; the page is handed the front's address and
 * key as the launcher's build embeds them. The player signs in, a UI is published with a package
 * the core built, Explore finds it, and stopping the backend leaves no database or file behind.
 */
import { createHash } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import pg from "pg";
import { savedProfile } from "../app/testing/library";
import { PACKAGES_BUCKET, publishRelease } from "../app/sharing/listingWrites";
import { packageObjectPath } from "../app/sharing/publishSequence";
import { startLocalBackend, type LocalBackend } from "../../backend/testing/local";
import { characters, exportCharacterPackage, pageShots, type Character } from "./flows/import";
import { shootFailure, signIn, writeInstallations } from "./flows/sharing";
import { App, makeFixture, WORK_MS } from "./harness";

const UI = "93000000-0000-4000-8000-000000000001";

describe("the whole program on one machine", () => {
  let local: LocalBackend | null = null;
  let app: App | null = null;
  let game = "";
  let character: Character;

  beforeAll(async () => {
    local = await startLocalBackend();
    const backend = {
      url: local.webBuildEnv.VITE_ONDRI_SUPABASE_URL,
      anonKey: local.webBuildEnv.VITE_ONDRI_SUPABASE_ANON_KEY,
    };
    app = await App.launch({
      name: "local-run",
      initScript: `window.__ONDRI_BACKEND__ = ${JSON.stringify(backend)};`,
      env: local.programEnv,
      prepare: (f) => {
        makeFixture(join(f.root, "pc"), ["--characters", "1", "--seed", "6"]);
        game = join(f.root, "pc", "World of Warcraft/_retail_");
        character = characters(game)[0]!;
        writeInstallations(f.data, [game]);
      },
    });
  });
  afterEach((context) => shootFailure(app ?? undefined, context));
  afterAll(async () => {
    await app?.stop();
    await local?.stop();
  });

  it("signs in the account that is there from the start", async () => {
    await signIn(app!, local!.player);
  });

  it("publishes a UI with a package the core built", async () => {
    const { front, player } = local!;
    const packagePath = await exportCharacterPackage(app!, game, character, "Local Frames", {
      profileId: UI,
      version: "1.0.0",
      summary: "Frames made on this machine",
      tags: ["Raiding"],
      changelog: "First release.",
      screenshotPaths: [],
      sharedAddons: [],
    });
    const bytes = readFileSync(packagePath);
    const client = await front.client(player);
    const objectPath = packageObjectPath(player.id, UI, Date.now());
    const stored = await client.storage
      .from(PACKAGES_BUCKET)
      .upload(objectPath, bytes, { contentType: "application/zip" });
    expect(stored.error).toBeNull();
    const listing = await publishRelease(
      {
        profile: savedProfile({
          id: UI,
          name: "Local Frames",
          version: "1.0.0",
          summary: "Frames made on this machine",
          tags: ["Raiding"],
          content: {
            gamePath: game,
            addonDirectories: [],
            savedVariablePaths: [],
            includeSettings: true,
            scope: {
              accountName: character.account,
              realmName: character.realm,
              characterName: character.name,
            },
            capturedAt: new Date().toISOString(),
          },
        }),
        userId: player.id,
        visibility: "public",
        gameVersion: "_retail_",
        gameBuild: "11.0.2.56819",
        addonCount: 0,
        settingsCount: 1,
        sharedAddons: [],
        uploadedPackage: {
          objectPath,
          sizeBytes: bytes.length,
          sha256: createHash("sha256").update(bytes).digest("hex"),
        },
        packagePictures: null,
      },
      { client, now: Date.now },
    );
    expect(listing).toMatchObject({ slug: "local-frames", visibility: "public" });
  });

  it("finds it on Explore", async () => {
    const s = app!.session;
    await s.click(await s.findByText("Explore", "button"));
    await s.waitForTitle("Explore | Ondri");
    await s.type('input[type="search"]', "local frames");
    await s.waitForText("1 UI matches your filters", WORK_MS);
    await s.waitForText("Local Frames");
    await pageShots(app!, "local-explore");
  });

  it("throws the backend away when it stops: its database and files are gone", async () => {
    const { front } = local!;
    const files = dirname(dirname(front.caFile));
    const socket = (front.pool.options as { host: string }).host;
    await app!.stop();
    app = null;
    await local!.stop();
    local = null;
    expect(existsSync(files)).toBe(false);
    const client = new pg.Client({ host: socket, user: "postgres", database: "postgres" });
    await expect(client.connect()).rejects.toThrow();
  });
});
