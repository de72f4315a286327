/**
 * Two accounts sharing a UI in the real window, on the loopback backend over PostgreSQL with the
 * schema and its row rules. Alice publishes two UIs through the program's own publishing module
 * (from Node, with a package the core built and pictures the window drew); Bob, in the window,
 * finds one on Explore by search and by tag, opens it, installs it onto a character of his
 * installation (the character's files are then the package's), sees it under Installed, and is
 * told once Alice publishes 1.0.1. He likes it, saves it into a named list and follows Alice;
 * he likes and saves her other UI, which she takes down before he looks again, and My UIs names it;
 * signed in as Alice the window then shows him among her followers, and she changes her profile
 * picture through the program's own upload. Every page and state is shot at both sizes.
 */
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { BackendClient } from "../app/backend";
import type { SharedAddonReference } from "../app/commands";
import type { PicturePainter } from "../app/sharing/cropPicture";
import { savedProfile } from "../app/testing/library";
import { pictureAddress } from "../app/testing/pictures";
import {
  PACKAGES_BUCKET,
  publishRelease,
  takeDownListing,
  type PublishInput,
} from "../app/sharing/listingWrites";
import { packageObjectPath } from "../app/sharing/publishSequence";
import { startBackend, type Account, type BackendStandIn } from "../../backend/testing/front";
import {
  characterDir,
  characters,
  chooseCharacter,
  exportCharacterPackage,
  pageShots,
  press,
  tree,
  type Character,
} from "./flows/import";
import {
  dismissToasts,
  pressAt,
  shootFailure,
  signIn,
  signOut,
  writeInstallations,
  writeLibrary,
} from "./flows/sharing";
import { zipEntries } from "./flows/zip";
import { App, makeFixture, waitFor, WORK_MS } from "./harness";

const RAID = "92000000-0000-4000-8000-000000000001";
const ARENA = "92000000-0000-4000-8000-000000000002";
const BOBS_UI = "92000000-0000-4000-8000-000000000003";

/** A character's files the import writes only when they are chosen: they are the player's own. */
const PERSONAL = new Set(["bindings-cache.wtf", "macros-cache.txt", "config-cache.wtf"]);

const gameOf = (root: string, pc: string) => join(root, pc, "World of Warcraft/_retail_");

/**
 * Pictures drawn by the window's own canvas: each source names its picture (the tests'
 * picture addresses), and the window paints a labelled gradient of the asked size as a JPEG.
 */
function windowPainter(app: App): PicturePainter {
  return {
    async load(picture) {
      const text = typeof picture === "string" ? picture : await picture.text();
      const described = JSON.parse(
        Buffer.from(text.slice(text.indexOf(",") + 1), "base64").toString(),
      ) as {
        name: string;
        width: number;
        height: number;
      };
      return { width: described.width, height: described.height, source: described.name };
    },
    async paint(picture, _source, width, height, quality) {
      const base64 = await app.session.executeAsync<string>(
        async (name: string, w: number, h: number, q: number) => {
          const canvas = document.createElement("canvas");
          canvas.width = w;
          canvas.height = h;
          const context = canvas.getContext("2d")!;
          let hue = 0;
          for (const c of name) hue = (hue * 31 + c.charCodeAt(0)) % 360;
          const fill = context.createLinearGradient(0, 0, w, h);
          fill.addColorStop(0, `hsl(${hue}, 60%, 28%)`);
          fill.addColorStop(1, `hsl(${(hue + 70) % 360}, 70%, 12%)`);
          context.fillStyle = fill;
          context.fillRect(0, 0, w, h);
          context.fillStyle = "rgba(255, 255, 255, 0.85)";
          context.font = `600 ${Math.round(h / 9)}px sans-serif`;
          context.textAlign = "center";
          context.textBaseline = "middle";
          context.fillText(name, w / 2, h / 2);
          const blob = await new Promise<Blob | null>((resolve) =>
            canvas.toBlob(resolve, "image/jpeg", q),
          );
          const bytes = new Uint8Array(await blob!.arrayBuffer());
          let binary = "";
          for (const byte of bytes) binary += String.fromCharCode(byte);
          return btoa(binary);
        },
        picture.source,
        width,
        height,
        quality,
      );
      return new Blob([Buffer.from(base64, "base64")], { type: "image/jpeg" });
    },
  };
}

/** Screenshots of Alice's UI, drawn by the window and written where she keeps them. */
async function drawScreenshots(app: App, dir: string): Promise<string[]> {
  mkdirSync(dir, { recursive: true });
  const paths: string[] = [];
  for (const i of [1, 2, 3]) {
    const base64 = await app.session.executeAsync<string>(async (n: number) => {
      const canvas = document.createElement("canvas");
      canvas.width = 1280;
      canvas.height = 720;
      const context = canvas.getContext("2d")!;
      context.fillStyle = `hsl(${n * 95}, 45%, 22%)`;
      context.fillRect(0, 0, 1280, 720);
      context.fillStyle = "rgba(255, 255, 255, 0.8)";
      context.fillRect(80, 520, 420, 120);
      context.fillRect(780, 80, 420, 300);
      context.font = "600 64px sans-serif";
      context.fillText(`In game ${n}`, 560, 460);
      const blob = await new Promise<Blob | null>((resolve) =>
        canvas.toBlob(resolve, "image/jpeg", 0.85),
      );
      const bytes = new Uint8Array(await blob!.arrayBuffer());
      let binary = "";
      for (const byte of bytes) binary += String.fromCharCode(byte);
      return btoa(binary);
    }, i);
    const path = join(dir, `shot-${i}.jpg`);
    writeFileSync(path, Buffer.from(base64, "base64"));
    paths.push(path);
  }
  return paths;
}

describe("a UI shared between two accounts", () => {
  let front: BackendStandIn;
  let app: App;
  let alice: Account;
  let bob: Account;
  let aliceClient: BackendClient;
  let gameA = "";
  let gameB = "";
  let source: Character;
  let target: Character;
  let shots: string[] = [];
  let addons: SharedAddonReference[] = [];

  beforeAll(async () => {
    front = await startBackend();
    alice = await front.createAccount({ email: "alice@ondri.test", password: "AlicePass1" });
    bob = await front.createAccount({ email: "bob@ondri.test", password: "BobPass12" });
    aliceClient = await front.client(alice);
    await aliceClient.from("user_profiles").upsert({
      user_id: alice.id,
      display_name: "Alice",
      handle: "alice",
      bio: "Healer frames and quiet screens.",
    });
    const bobClient = await front.client(bob);
    await bobClient.from("user_profiles").upsert({ user_id: bob.id, display_name: "Bob" });
    app = await App.launch({
      name: "sharing-accounts",
      ...front.windowOptions(),
      prepare: (f) => {
        makeFixture(join(f.root, "pc-alice"), ["--characters", "1", "--seed", "4"]);
        makeFixture(join(f.root, "pc-bob"), ["--characters", "2", "--seed", "5"]);
        gameA = gameOf(f.root, "pc-alice");
        gameB = gameOf(f.root, "pc-bob");
        source = characters(gameA)[0]!;
        target = characters(gameB).find((c) => c.name !== source.name)!;
        // Bob's PC knows only his own installation, and has a UI of his own made from the
        // character the listing will not land on.
        writeInstallations(f.data, [gameB]);
        const own = characters(gameB).find((c) => c.name !== target.name)!;
        writeLibrary(f.data, [
          savedProfile({
            id: BOBS_UI,
            name: "Healer Setup",
            summary: "What I raid with",
            tags: ["Healing", "Raiding", "Priest", "Minimal"],
            screenshotPaths: [join(f.root, "alice-shots", "shot-2.jpg")],
            content: {
              gamePath: gameB,
              addonDirectories: ["Details"],
              savedVariablePaths: [],
              includeSettings: true,
              scope: { accountName: own.account, realmName: own.realm, characterName: own.name },
              capturedAt: "2026-01-01T00:00:00.000Z",
            },
          }),
        ]);
      },
    });
    // What the release names: AddOns of Alice's folder as their .toc files give them, one of
    // them in a version Bob does not have, and one Bob has not installed at all.
    addons = ["Bagnon", "Details", "Plater", "WeakAuras"].map((folder) => {
      const toc = readFileSync(join(gameA, "Interface/AddOns", folder, `${folder}.toc`), "utf8");
      const field = (key: string) => new RegExp(`^## ${key}: *(.+)$`, "m").exec(toc)?.[1]?.trim();
      return {
        folder,
        // A title may carry the game's colour codes, which a listing names without.
        name: (field("Title") ?? folder).replace(/\|c[0-9a-f]{8}|\|r/gi, ""),
        provider: "curseforge",
        projectId: field("X-Curse-Project-ID") ?? "",
        version: folder === "Plater" ? "9.9.9" : (field("Version") ?? ""),
      };
    });
    addons.push({
      folder: "Grid2",
      name: "Grid2",
      provider: "unknown",
      projectId: "",
      version: "3.0",
    });
  });
  afterEach((context) => shootFailure(app, context));
  afterAll(async () => {
    await app?.stop();
    await front?.stop();
  });

  /** Alice's release of a UI: the package stored first, then the listing through the module. */
  async function publish(
    id: string,
    name: string,
    version: string,
    more: Partial<PublishInput["profile"]> = {},
  ) {
    // The package the editor builds for a release: the UI's id and version, its screenshots,
    // and the AddOns it names rather than carries.
    const packagePath = await exportCharacterPackage(app, gameA, source, name, {
      profileId: id,
      version,
      summary: `${name} for every night of the week`,
      tags: more.tags ?? [],
      changelog: version === "1.0.0" ? "First release." : "Tidier pet frames.",
      screenshotPaths: shots,
      sharedAddons: addons,
    });
    const bytes = readFileSync(packagePath);
    const objectPath = packageObjectPath(alice.id, id, Date.now());
    const stored = await aliceClient.storage
      .from(PACKAGES_BUCKET)
      .upload(objectPath, bytes, { contentType: "application/zip" });
    expect(stored.error).toBeNull();
    const profile = savedProfile({
      id,
      name,
      version,
      summary: `${name} for every night of the week`,
      description: "Built around one clean bar and frames that stay out of the way.",
      changelog: version === "1.0.0" ? "First release." : "Tidier pet frames.",
      highlights: ["One bar", "No clutter"],
      content: {
        gamePath: gameA,
        addonDirectories: addons.map((a) => a.folder),
        savedVariablePaths: [],
        includeSettings: true,
        scope: { accountName: source.account, realmName: source.realm, characterName: source.name },
        capturedAt: new Date().toISOString(),
      },
      ...more,
    });
    return publishRelease(
      {
        profile,
        userId: alice.id,
        visibility: "public",
        gameVersion: "_retail_",
        gameBuild: "11.0.2.56819",
        addonCount: addons.length,
        settingsCount: 6,
        sharedAddons: addons,
        uploadedPackage: {
          objectPath,
          sizeBytes: bytes.length,
          sha256: createHash("sha256").update(bytes).digest("hex"),
        },
        packagePictures: {
          screenshots: [1, 2, 3].map((i) => pictureAddress(`${name} ${i}`, 1920, 1080)),
          banner: pictureAddress(`${name} banner`, 2400, 600),
        },
      },
      { client: aliceClient, painter: windowPainter(app), now: Date.now },
    );
  }

  /** Opens a page from the sidebar, as the user does. */
  // the sidebar entry's own label: an update badge beside it is part of the button's text
  const go = async (label: string) =>
    app.session.click(await app.session.findByText(label, "span[@class='nav-label']"));

  it("publishes Alice's UIs with a package the core built", async () => {
    await app.waitUntilShown();
    shots = await drawScreenshots(app, join(app.folders.root, "alice-shots"));
    const raid = await publish(RAID, "Raid Frames", "1.0.0", { tags: ["Raiding", "Healing"] });
    await publish(ARENA, "Arena HUD", "1.0.0", { tags: ["PvP", "DPS"] });
    expect(raid).toMatchObject({ slug: "raid-frames", visibility: "public" });
    const listings = await front.sql<{ name: string }>(
      "select name from public.published_profiles where user_id = $1 order by name",
      [alice.id],
    );
    expect(listings.map((l) => l.name)).toEqual(["Arena HUD", "Raid Frames"]);
  });

  it("shows Bob his own UI on My UIs: its picture, where it is kept and how it drifted", async () => {
    const s = app.session;
    await signIn(app, bob);
    await go("My UIs");
    await s.waitForTitle("My UIs | Ondri");
    await s.waitForText("Healer Setup");
    await s.waitForText("In your account", WORK_MS);
    await s.waitForText("Differs from your game", WORK_MS);
    await s.waitFor('[aria-label="Show the pictures of Healer Setup"] img');
    await pageShots(app, "my-uis");
    await s.click('[aria-label="Actions for Healer Setup"]');
    await s.waitFor('[role="menu"]');
    await pageShots(app, "my-uis-actions", { at: ".my-ui-list" });
    await s.execute(() =>
      document.body.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true })),
    );
    await s.click('[aria-label="More ways to start a UI"]');
    await s.waitFor('[role="menu"]');
    await pageShots(app, "my-uis-new-menu");
    await s.execute(() =>
      document.body.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true })),
    );
    await s.click('[aria-label="Show the pictures of Healer Setup"]');
    await s.waitFor('[role="dialog"][aria-label="Screenshots of Healer Setup"]');
    await pageShots(app, "my-uis-viewer");
    await s.execute(() =>
      document
        .querySelector('[aria-label="Screenshots of Healer Setup"]')
        ?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })),
    );
  });

  it("lets Bob find the UI on Explore by search and by tag", async () => {
    const s = app.session;
    await s.click(await s.findByText("Explore", "button"));
    await s.waitForTitle("Explore | Ondri");
    await s.waitForText("Trending UIs");
    await s.waitForText("Top creators");
    await s.waitForText("Arena HUD");
    await pageShots(app, "explore");

    await s.type('input[type="search"]', "raid frames");
    await s.waitForText("1 UI matches your filters");
    await pageShots(app, "explore-search");
    await press(app, "Clear filters");
    await s.waitForText("Trending UIs");
    await press(app, "Raiding");
    await s.waitForText("1 UI matches your filters");
    expect(await s.execute<string>(() => document.querySelector("main")!.innerText)).not.toContain(
      "Arena HUD",
    );
    await pageShots(app, "explore-tag");
  });

  it("opens the listing with its pictures, AddOns and releases", async () => {
    const s = app.session;
    await s.click('[aria-label="Open Raid Frames by Alice"]');
    await s.waitForTitle("Raid Frames | Ondri");
    await s.waitForText("First release.");
    await s.waitForText("AddOns needed");
    await pageShots(app, "listing", { end: true });
    await s.click('[aria-label="Open screenshot 2 of 3"]');
    await s.waitFor('[role="dialog"][aria-label="Screenshots of Raid Frames"]');
    await s.waitForText("2 / 3");
    await pageShots(app, "listing-viewer");
    await s.execute(() =>
      document
        .querySelector('[aria-label="Screenshots of Raid Frames"]')
        ?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })),
    );
    await s.click(await s.findByText("AddOns", "span"));
    await s.waitForText("A shared UI carries settings, not AddOns.");
    await pageShots(app, "listing-addons", { end: true });
    await s.click(await s.findByText("Releases", "span"));
    await s.waitForText("Latest");
    await pageShots(app, "listing-releases");
    await s.click(await s.findByText("Overview", "span"));
  });

  it("installs it onto Bob's character through the import wizard", async () => {
    const s = app.session;
    const before = tree(characterDir(gameB, target));
    await pressAt(app, await s.findByText("Install UI", "button"));
    await s.waitForTitle("Import UI | Ondri", WORK_MS);
    await s.waitForText("Which character is this for?", WORK_MS);
    await pageShots(app, "install-import");
    await chooseCharacter(app, "Your character", target);
    await s.waitForText("Analysis complete!", WORK_MS);
    await dismissToasts(app);
    await press(app, "Continue");
    await s.waitForText("What will change");
    await pageShots(app, "install-review", { end: true });
    await press(app, "Back up and import");
    await s.waitForText("Import Complete!", WORK_MS);
    await pageShots(app, "install-complete");

    // The downloaded package is in Bob's exports, and the character now holds its files.
    const downloaded = await waitFor(
      "the downloaded package",
      async () => {
        const list = (await app.call("list_wow_exports", JSON.stringify({ gamePath: gameB }))) as {
          value?: { exportPath: string }[];
        };
        return list.value?.[0]?.exportPath;
      },
      WORK_MS,
    );
    const entries = zipEntries(downloaded);
    const after = tree(characterDir(gameB, target));
    const landed: string[] = [];
    for (const [name, bytes] of entries) {
      if (!name.startsWith("settings/character/")) continue;
      const file = name.slice("settings/character/".length);
      if (PERSONAL.has(file)) {
        // Left out unless chosen: the character keeps its own.
        expect(after.get(file)?.equals(before.get(file)!) ?? !before.has(file), file).toBe(true);
        continue;
      }
      if (file === "edit-mode-cache-character.txt") {
        // The layouts are merged into the character's own, under their names: written, not copied.
        expect(after.get(file)?.equals(before.get(file) ?? Buffer.alloc(0)), file).toBe(false);
        continue;
      }
      expect(after.get(file)?.equals(bytes), file).toBe(true);
      landed.push(name);
    }
    expect(landed.some((n) => n.startsWith("settings/character/SavedVariables/"))).toBe(true);
  });

  it("lists it under Installed, and tells Bob once Alice publishes 1.0.1", async () => {
    const s = app.session;
    await go("My UIs");
    await s.waitForTitle("My UIs | Ondri");
    await s.click(await s.findByText("Installed", "span"));
    await s.waitForText("Every UI here is on its newest release.");
    await s.waitForText("Raid Frames");
    await pageShots(app, "my-uis-installed");
    await s.click(await s.findByText("Files", "span"));
    await s.waitForText("From Raid Frames on Explore");
    await pageShots(app, "my-uis-files");

    await publish(RAID, "Raid Frames", "1.0.1", { tags: ["Raiding", "Healing"] });
    // The next start of the program asks for the listings' newest releases again.
    await app.reload();
    await go("My UIs");
    await s.waitForTitle("My UIs | Ondri");
    await s.click(await s.findByText("Installed", "span"));
    await s.waitForText("1 of 1 has a newer release.", WORK_MS);
    await s.waitForText("v1.0.1 available");
    await pageShots(app, "my-uis-update");
  });

  it("likes it, saves it into a named list and follows Alice", async () => {
    const s = app.session;
    await press(app, "See what's new");
    await s.waitForTitle("Raid Frames | Ondri");
    await s.waitForText("Tidier pet frames.");
    await s.click('[aria-label="Like this UI"]');
    await s.waitFor('[aria-label="Remove your like"][aria-pressed="true"]');
    await s.click('[aria-label="Put this UI in a list"]');
    await s.waitFor('input[aria-label="New list"]');
    await s.type('input[aria-label="New list"]', "Raid nights");
    await pageShots(app, "listing-save-menu");
    await press(app, "Create and add");
    await s.waitFor('[aria-label="Remove from your saved UIs"]');
    await pageShots(app, "listing-liked-saved");

    await s.click(".listing-author");
    await s.waitForTitle("Alice | Ondri");
    await s.waitForText("Healer frames and quiet screens.");
    await pressAt(app, await s.findByText("Follow", "button"));
    await s.waitForText("Following");
    await pageShots(app, "creator-followed");

    const rows = await front.sql<{ t: string }>(
      `select 'like' as t from public.profile_likes where user_id = $1
       union all select 'saved' from public.saved_profiles where user_id = $1
       union all select 'list:' || name from public.ui_collections where user_id = $1
       union all select 'in list' from public.ui_collection_items where user_id = $1
       union all select 'follows' from public.creator_follows where follower_id = $1 and creator_id = $2`,
      [bob.id, alice.id],
    );
    expect(rows.map((r) => r.t).sort()).toEqual([
      "follows",
      "in list",
      "like",
      "list:Raid nights",
      "saved",
    ]);

    await go("My UIs");
    await s.waitForTitle("My UIs | Ondri");
    await s.click(await s.findByText("Saved", "span"));
    await pressAt(app, await s.findByText("Raid nights", "span"));
    await s.waitFor('[aria-label="Open Raid Frames by Alice"]');
    await pageShots(app, "my-uis-saved-list");
    await s.click(await s.findByText("Liked", "span"));
    await s.waitFor('[aria-label="Open Raid Frames by Alice"]');
    await pageShots(app, "my-uis-liked");
  });

  it("names a UI Bob liked and saved that Alice took down before he looked for it again", async () => {
    const s = app.session;
    await go("Explore");
    await s.waitForTitle("Explore | Ondri");
    await s.click(await s.waitFor('[aria-label="Open Arena HUD by Alice"]', WORK_MS));
    await s.waitForTitle("Arena HUD | Ondri");
    await s.click('[aria-label="Like this UI"]');
    await s.waitFor('[aria-label="Remove your like"][aria-pressed="true"]');
    await s.click('[aria-label="Save this UI"]');
    await s.waitFor('[aria-label="Remove from your saved UIs"]');

    // Alice takes it down before Bob opens his Saved or Liked tab again.
    const [arena] = await front.sql<{ id: string }>(
      "select id from public.published_profiles where user_id = $1 and name = 'Arena HUD'",
      [alice.id],
    );
    await takeDownListing(arena!.id, aliceClient);
    const left = await front.sql<{ n: number }>(
      `select count(*)::int as n from public.published_profiles where id = $1`,
      [arena!.id],
    );
    expect(left).toEqual([{ n: 0 }]);

    await go("My UIs");
    await s.waitForTitle("My UIs | Ondri");
    for (const [tab, kind] of [
      ["Saved", "saved"],
      ["Liked", "liked"],
    ] as const) {
      await s.click(await s.findByText(tab, "span"));
      await s.waitForText(
        `A UI you ${kind}, Arena HUD, is no longer on Ondri: its author took it down, or moderation removed or hid it.`,
        WORK_MS,
      );
      // what is still there stays, and no sentence says nothing was kept
      await s.waitFor('[aria-label="Open Raid Frames by Alice"]');
      expect(await s.execute<string>(() => document.body.innerText)).not.toMatch(
        /Nothing (saved|liked) yet/,
      );
      await pageShots(app, `my-uis-${kind}-gone`);
    }
  });

  it("shows Bob among Alice's followers on her own creator page", async () => {
    const s = app.session;
    await signOut(app);
    await signIn(app, alice);
    await pressAt(app, "button.account-button");
    await s.waitForTitle("Alice | Ondri");
    // Arena HUD is gone: once her listings are read, one is left (while they
    // load the figure says 0, so the label alone proves nothing)
    await s.waitForText("1\nPublished UI\n");
    await s.waitFor('[aria-label^="Followers: 1."]');
    await pageShots(app, "creator-own");
    await s.click('[aria-label^="Followers: 1."]');
    await s.waitFor('[role="dialog"][aria-label="Followers"]');
    await s.waitForText("Bob");
    await pageShots(app, "creator-followers");
    await s.execute(() =>
      document
        .querySelector('[role="dialog"][aria-label="Followers"]')
        ?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })),
    );
    await s.waitForText("Following");
  });

  it("changes Alice's profile picture through the program's own upload", async () => {
    const s = app.session;
    await s.click('[aria-label="Your profile picture"]');
    await pageShots(app, "creator-picture-menu");
    // The file the user picks: a picture the window draws, given to the page's file input.
    await s.executeAsync(async () => {
      const canvas = document.createElement("canvas");
      canvas.width = 800;
      canvas.height = 600;
      const context = canvas.getContext("2d")!;
      context.fillStyle = "#3a6";
      context.fillRect(0, 0, 800, 600);
      context.fillStyle = "#fff";
      context.beginPath();
      context.arc(400, 300, 180, 0, Math.PI * 2);
      context.fill();
      const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
      const input = document.querySelector<HTMLInputElement>(".creator-picture-input")!;
      const files = new DataTransfer();
      files.items.add(new File([blob!], "me.png", { type: "image/png" }));
      input.files = files.files;
      input.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await s.waitForText("Position your profile picture");
    await waitFor(
      "the picture in the dialog",
      async () =>
        (await s.execute<boolean>(
          () =>
            !document.querySelector<HTMLButtonElement>('[role="dialog"] .btn-primary')?.disabled,
        )) || undefined,
      WORK_MS,
    );
    await pageShots(app, "creator-picture-dialog");
    await press(app, "Use picture");
    await s.waitForText("Profile picture updated", WORK_MS);
    const [row] = await front.sql<{ avatar_url: string }>(
      "select avatar_url from public.user_profiles where user_id = $1",
      [alice.id],
    );
    const stored = /\/ondri-avatars\/(.+)$/.exec(row!.avatar_url)?.[1] ?? "";
    expect(stored).toMatch(new RegExp(`^${alice.id}/avatar-\\d+\\.jpg$`));
    expect(front.storage.hasFile("ondri-avatars", stored)).toBe(true);
    expect(
      front.storage.hasFile("ondri-avatars", stored.replace("/avatar-", "/avatar-source-")),
    ).toBe(true);
    await s.waitFor(`.creator-head img[src="${row!.avatar_url}"]`);
    await pageShots(app, "creator-picture-changed");
  });
});
