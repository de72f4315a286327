/**
 * The UI editor in the real window, on a fixture installation and the real backend (the page's
 * own supabase-js client on the loopback front over PostgreSQL, the native core's uploads to the
 * same front): a UI made with a banner dropped from the file manager and two screenshots (the
 * first framed for the card), saved, built into a package checked entry by entry against the
 * game folder, published, published again as 1.0.1, its details updated, and taken down. The
 * game folder is the same afterwards; screenshots of every step at both window sizes.
 */
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join, relative, sep } from "node:path";
import { deflateSync, crc32 } from "node:zlib";
import { afterAll, afterEach, beforeAll, describe, expect, it, type TestContext } from "vitest";
import { startBackend, type Account, type BackendStandIn } from "../../backend/testing/front";
import { characters, chooseCharacter, pageShots, type Character } from "./flows/import";
import { App, buildDir, makeFixture, waitFor, WORK_MS, type Element } from "./harness";
import { start, type Started } from "./harness/processes";

// ---------------------------------------------------------------------------
// Files the test makes and reads.

/** A PNG of `width` × `height` in two colours split diagonally, so a framing shows. */
function png(width: number, height: number, a: number[], b: number[]): Buffer {
  const row = 1 + width * 3;
  const raw = Buffer.alloc(row * height);
  for (let y = 0; y < height; y++) {
    raw[y * row] = 0;
    for (let x = 0; x < width; x++) {
      const c = x / width + y / height < 1 ? a : b;
      raw.set(c, y * row + 1 + x * 3);
    }
  }
  const chunk = (type: string, data: Buffer) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
    return Buffer.concat([head, data, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** Every entry of a zip archive with the SHA-256 of its bytes, in archive order. */
function zipEntries(path: string): { name: string; sha256: string }[] {
  const script = `
import hashlib, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps([{"name": i.filename, "sha256": hashlib.sha256(z.read(i)).hexdigest()} for i in z.infolist()]))
`;
  const run = spawnSync("python3", ["-c", script, path], { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`reading ${path}: ${run.stderr}`);
  return JSON.parse(run.stdout) as { name: string; sha256: string }[];
}

function zipText(path: string, entry: string): string {
  const script = `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    sys.stdout.write(z.read(sys.argv[2]).decode("utf-8"))
`;
  const run = spawnSync("python3", ["-c", script, path, entry], { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`reading ${entry}: ${run.stderr}`);
  return run.stdout;
}

const sha256 = (bytes: Buffer) => createHash("sha256").update(bytes).digest("hex");
const fileSha = (file: string) => sha256(readFileSync(file));

/** Every file below `dir` with its SHA-256, as slash paths relative to `dir`. */
function tree(dir: string): [string, string][] {
  const found: [string, string][] = [];
  const walk = (at: string) => {
    for (const entry of readdirSync(at, { withFileTypes: true })) {
      const path = join(at, entry.name);
      if (entry.isDirectory()) walk(path);
      else found.push([relative(dir, path).split(sep).join("/"), fileSha(path)]);
    }
  };
  if (existsSync(dir)) walk(dir);
  return found.sort((x, y) => (x[0] < y[0] ? -1 : 1));
}

// ---------------------------------------------------------------------------
// The window.

async function press(app: App, target: Element | string): Promise<void> {
  const r = await app.session.rect(target);
  await app.window.click(r.x + r.width / 2, r.y + r.height / 2);
}

/**
 * Clicks the button whose visible text is `label`, inside the page: a notification may sit over
 * the footer for a while, and a click through WebDriver's pointer would land on it.
 */
async function pressText(app: App, label: string): Promise<void> {
  await waitFor(
    `a button "${label}" to press`,
    () =>
      app.session.execute<boolean>((text: string) => {
        const button = [...document.querySelectorAll<HTMLButtonElement>("button")].find(
          (b) => b.textContent?.replace(/\s+/g, " ").trim() === text && !b.disabled,
        );
        button?.click();
        return button !== undefined;
      }, label),
    30_000,
  );
}

async function shootFailure(app: App | undefined, context: TestContext): Promise<void> {
  if (!app || context.task.result?.state !== "fail") return;
  const name = context.task.name.replace(/[^a-z0-9]+/gi, "-").slice(0, 60);
  await app.session.screenshot(join(app.folders.artifacts, `failed-${name}.png`)).catch(() => {});
}

/**
 * Answers the program's picture dialog with `path`, typed into its location field through the
 * X server as a user would; opens it by clicking the button labelled `opener` first.
 */
async function choosePicture(app: App, opener: string, path: string): Promise<void> {
  const title = "Select screenshots for this profile";
  await pressText(app, opener);
  const dialog = await app.display.window(title, 30_000);
  const closed = () => !app.display.hasWindow(title);
  // Keys sent before the dialog is ready for them are lost on a busy machine: the location is
  // typed again (over what is there) until the dialog takes it and closes.
  for (let attempt = 1; ; attempt++) {
    await dialog.focus();
    app.display.x("xdotool", ["key", "--clearmodifiers", "ctrl+l"]);
    app.display.x("xdotool", ["key", "--clearmodifiers", "ctrl+a"]);
    app.display.x("xdotool", ["type", "--delay", "5", path]);
    app.display.x("xdotool", ["key", "Return"]);
    try {
      await waitFor("the dialog to close", () => closed() || undefined, 10_000);
      return;
    } catch (error) {
      if (attempt >= 4 || closed()) throw error;
    }
  }
}

const bodyText = (app: App) => app.session.execute<string>(() => document.body.innerText);

describe("the UI editor on the loopback backend", () => {
  let front: BackendStandIn;
  let app: App;
  let alice: Account;
  let game = "";
  let hero: Character;
  let pictures = "";
  let before: [string, string][] = [];

  beforeAll(async () => {
    front = await startBackend();
    alice = await front.createAccount({ email: "alice@ondri.test", password: "AlicePass1" });
    app = await App.launch({
      name: "editor",
      ...front.windowOptions(),
      prepare: (f) => {
        makeFixture(join(f.root, "wow"), ["--characters", "2", "--seed", "7"]);
        game = join(f.root, "wow/World of Warcraft/_retail_");
        hero = characters(game)[0]!;
        pictures = join(f.root, "pictures");
        mkdirSync(pictures, { recursive: true });
        writeFileSync(
          join(pictures, "raid-frames.png"),
          png(1600, 1200, [30, 60, 140], [220, 140, 40]),
        );
        writeFileSync(join(pictures, "bars.png"), png(1280, 720, [40, 140, 80], [20, 20, 30]));
        writeFileSync(join(pictures, "banner.png"), png(2000, 500, [90, 40, 120], [10, 10, 20]));
        mkdirSync(f.data, { recursive: true });
        writeFileSync(
          join(f.data, "ondri-settings.json"),
          JSON.stringify({
            wowInstallationState: {
              installations: [{ gamePath: game, version: "11.0.2.56819", type: "retail" }],
              selectedGamePath: game,
              lastDetectedAt: null,
              selectedAccountName: null,
              selectedRealmName: null,
              selectedCharacterName: null,
            },
          }),
        );
      },
    });
    before = tree(game);
  });
  afterEach((context) => shootFailure(app, context));
  afterAll(async () => {
    await app?.stop();
    await front?.stop();
  });

  it("signs in", async () => {
    const s = app.session;
    await press(app, "button.account-button");
    await s.waitForTitle("Account | Ondri");
    await s.type("input[type=email]", alice.email);
    await s.type('input[placeholder="Your password"]', alice.password);
    await press(app, await s.findByText("Sign in", "button"));
    await s.waitForText("Login successful.");
  });

  it("describes a new UI with two screenshots, the first framed for the card", async () => {
    const s = app.session;
    await s.click(await s.findByText("My UIs", "button"));
    await s.waitForText("Everything of yours");
    await pressText(app, "New UI");
    await s.waitForText("UI details");
    await s.type('input[aria-label="Name"]', "Raid Night");
    await s.type('input[aria-label="Short summary"]', "Healer frames for raid night.");
    await pressText(app, "Raiding");
    await pressText(app, "Healing");
    await pageShots(app, "editor-details-empty", { at: ".profile-editor-pictures" });

    await choosePicture(app, "Add screenshots", join(pictures, "raid-frames.png"));
    await s.waitFor('[data-picture="raid-frames.png"] img');
    await choosePicture(app, "Add screenshots", join(pictures, "bars.png"));
    await s.waitFor('[data-picture="bars.png"] img');

    await pressText(app, "Frame for the card");
    await s.waitForText("Frame the card picture");
    await waitFor(
      "the picture in the framing dialog",
      () =>
        s.execute<boolean>(
          () =>
            document.querySelector<HTMLImageElement>(".picture-dialog-image")?.style.visibility !==
            "hidden",
        ),
      30_000,
    );
    await s.click(".picture-dialog-viewport");
    for (let i = 0; i < 6; i++) await s.type(".picture-dialog-viewport", "\uE013");
    await pageShots(app, "editor-framing");
    await pressText(app, "Use picture");
    await s.waitForText("Explore, Home and My UIs show exactly this.");
    await pageShots(app, "editor-details-pictures", { at: ".profile-editor-pictures" });
  });

  it("takes a banner dragged in from the file manager onto the banner's place", async () => {
    const s = app.session;
    const log = join(app.folders.root, "drag-source.log");
    const source: Started = start(
      "drag source",
      join(buildDir(), "framework_drag_source"),
      [join(pictures, "banner.png")],
      { env: app.display.env(), log },
    );
    try {
      await waitFor(
        "the drag source on screen",
        () => existsSync(log) && readFileSync(log, "utf8").includes("READY"),
        30_000,
      );
      await s.execute(() =>
        document.querySelector('[data-zone="banner"]')?.scrollIntoView({ block: "center" }),
      );
      const zone = await s.rect('[data-zone="banner"]');
      const origin = app.window.geometry();
      const x = origin.x + zone.x + zone.width / 2;
      const y = origin.y + zone.y + zone.height / 2;
      // Picked up in the source window at the top left, then carried over the zone; the button
      // is let go only once the page has seen the pointer over the zone.
      app.display.x("xdotool", ["mousemove", "100", "100"]);
      app.display.x("xdotool", ["mousedown", "1"]);
      const path: [number, number][] = [
        [110, 110],
        [140, 140],
        [x - 20, y - 20],
        [x, y],
      ];
      for (const [dx, dy] of path)
        app.display.x("xdotool", ["mousemove", String(Math.round(dx)), String(Math.round(dy))]);
      await waitFor(
        "the banner zone under the drag",
        async () => {
          app.display.x("xdotool", ["mousemove", String(Math.round(x)), String(Math.round(y + 1))]);
          app.display.x("xdotool", ["mousemove", String(Math.round(x)), String(Math.round(y))]);
          return (await bodyText(app)).includes("Drop it here");
        },
        60_000,
        250,
      );
      app.display.x("xdotool", ["mouseup", "1"]);
      await s.waitFor('[data-picture="banner"] img', 30_000);
    } finally {
      await source.stop();
    }
    const text = await bodyText(app);
    // The banner went to the banner alone: the screenshots are the two picked before.
    expect(
      await s.execute<string[]>(() =>
        [...document.querySelectorAll("[data-picture]")].map((e) =>
          e.getAttribute("data-picture")!,
        ),
      ),
    ).toEqual(["banner", "raid-frames.png", "bars.png"]);
    expect(text).not.toContain("Drag a banner here");
    await pageShots(app, "editor-details-banner", { at: ".profile-editor-pictures" });
  });

  it("says whose setup it is and what it is made of", async () => {
    const s = app.session;
    await pressText(app, "Next");
    await s.waitForText("Whose setup is this?");
    await s.waitForText("Choose AddOns");
    await chooseCharacter(app, "Character", hero);
    await waitFor(
      "the character's AddOn list read",
      async () => {
        const text = await bodyText(app);
        return (
          text.includes(`${hero.name} has `) ||
          text.includes(`WoW has not written an AddOn list for ${hero.name}`)
        );
      },
      WORK_MS,
    );
    await s.waitForText("will travel.");
    await pageShots(app, "editor-addons", { end: true });
    await pressText(app, "Next");
    await s.waitForText("Choose AddOn settings");
    await pageShots(app, "editor-settings", { end: true });
    await pressText(app, "Next");
    await s.waitForText("Share on Explore");
    await s.waitForText(`${hero.name} · ${hero.realm}`);
    await pageShots(app, "editor-review", { end: true });
  });

  type Stored = {
    savedProfiles: {
      profiles: {
        id: string;
        name: string;
        version: string;
        summary: string;
        changelog: string;
        screenshotPaths: string[];
        bannerPath: string | null;
        coverCrop: { x: number; y: number; width: number; height: number } | null;
        content: {
          addonDirectories: string[];
          savedVariablePaths: string[];
          scope: { characterName: string | null };
        } | null;
        exports: { exportPath: string; fileName: string; version: string }[];
      }[];
    };
  };
  const stored = () =>
    (JSON.parse(readFileSync(join(app.folders.data, "ondri-profiles.json"), "utf8")) as Stored)
      .savedProfiles.profiles;

  it("saves the UI to the library, with its pictures and the framing", async () => {
    const s = app.session;
    await pressText(app, "Save as draft");
    await s.waitForText("Profile created");
    await s.waitForText("Everything of yours");
    const [ui] = stored();
    expect(ui).toMatchObject({ name: "Raid Night", summary: "Healer frames for raid night." });
    expect(ui!.screenshotPaths).toEqual([
      join(pictures, "raid-frames.png"),
      join(pictures, "bars.png"),
    ]);
    expect(ui!.bannerPath).toBe(join(pictures, "banner.png"));
    // Moved up as far as it goes in the dialog: the card shows the bottom 16:9 of the 4:3 picture.
    expect(ui!.coverCrop!.x).toBeCloseTo(0, 5);
    expect(ui!.coverCrop!.y).toBeCloseTo(0.25, 3);
    expect(ui!.coverCrop!.width).toBeCloseTo(1, 5);
    expect(ui!.coverCrop!.height).toBeCloseTo(0.75, 3);
    expect(ui!.content?.scope.characterName).toBe(hero.name);
    expect(ui!.content!.addonDirectories.length).toBeGreaterThan(0);
    await pageShots(app, "editor-saved");
  });

  const openInEditor = async () => {
    const s = app.session;
    await s.click(await s.findByText("My UIs", "button"));
    await s.waitForText("Everything of yours");
    await s.execute(() =>
      document
        .querySelector<HTMLButtonElement>('button[aria-label="Actions for Raid Night"]')
        ?.click(),
    );
    await pressText(app, "Edit");
    await s.waitForText("Edit UI");
    await s.waitForText("UI details");
  };
  const toReview = async () => {
    const s = app.session;
    for (const heading of ["Whose setup is this?", "Choose AddOn settings", "Share on Explore"]) {
      await pressText(app, "Next");
      await s.waitForText(heading);
    }
  };

  let builtPath = "";
  it("builds the UI's package, entry by entry what the game folder holds", async () => {
    const s = app.session;
    await openInEditor();
    await toReview();
    await pressText(app, "Save as file");
    await s.waitForText("Package saved", WORK_MS);
    await pageShots(app, "editor-built");
    const [ui] = stored();
    expect(ui!.exports).toHaveLength(1);
    builtPath = ui!.exports[0]!.exportPath;
    expect(ui!.exports[0]!.fileName).toBe("Raid_Night.ondri");
    expect(builtPath.startsWith(join(app.folders.program, "Exports") + sep)).toBe(true);
    expect(existsSync(`${builtPath}.partial`)).toBe(false);

    const entries = zipEntries(builtPath);
    const names = entries.map((e) => e.name);
    expect(names.at(-1)).toBe("ondri-export-metadata.json");
    // No AddOn file travels; every settings file in it is the game folder's, byte for byte.
    expect(names.filter((n) => n.startsWith("Interface/AddOns/") && !n.endsWith("/"))).toEqual([]);
    // A shared package names the character's files by kind, not by the folders they came from;
    // each stands for one file of the game folder, and is that file byte for byte.
    const account = `WTF/Account/${hero.account}`;
    const character = `${account}/${hero.realm}/${hero.name}`;
    const sourceOf = (entry: string) =>
      entry
        .replace(/^settings\/account\//, `${account}/SavedVariables/`)
        .replace(/^settings\/account-file\//, `${account}/`)
        .replace(/^settings\/character\//, `${character}/`);
    const files = entries.filter((e) => e.name.startsWith("settings/") && !e.name.endsWith("/"));
    expect(files.length).toBeGreaterThan(0);
    expect(names.filter((n) => n.startsWith("WTF/") && !n.endsWith("/"))).toEqual([]);
    for (const entry of files)
      expect(entry.sha256, entry.name).toBe(fileSha(join(game, sourceOf(entry.name))));
    // The SavedVariables in it are exactly the ticked ones of the character and its account.
    const travelling = ui!.content!.savedVariablePaths.filter(
      (p) =>
        p.startsWith(`${account}/SavedVariables/`) || p.startsWith(`${character}/SavedVariables/`),
    );
    expect(travelling.length).toBeGreaterThan(0);
    expect(
      files
        .map((e) => sourceOf(e.name))
        .filter((p) => p.includes("/SavedVariables/"))
        .sort(),
    ).toEqual(travelling.sort());
    const manifest = JSON.parse(zipText(builtPath, "ondri-export-metadata.json")) as {
      profileName: string;
      profileId: string;
      screenshots: string[];
      banner: string;
      shareProfileKey: string;
      sharedAddons: { folder: string }[];
    };
    expect(manifest).toMatchObject({ profileName: "Raid Night", profileId: ui!.id });
    expect(manifest.shareProfileKey).toBe(`${hero.name} - ${hero.realm}`);
    expect(manifest.screenshots).toHaveLength(2);
    expect(manifest.banner).not.toBe("");
    for (const picture of [...manifest.screenshots, manifest.banner])
      expect(names).toContain(picture);
    expect(manifest.sharedAddons.map((a) => a.folder).sort()).toEqual(
      ui!
        .content!.addonDirectories.filter((f) => manifest.sharedAddons.some((a) => a.folder === f))
        .sort(),
    );
  });

  type Listing = {
    id: string;
    slug: string;
    visibility: string;
    summary: string;
    current_version_id: string | null;
    banner_path: string | null;
  };
  type Release = {
    id: string;
    version: string;
    changelog: string;
    package_path: string;
    package_sha256: string;
    screenshot_paths: string[];
    cover_path: string | null;
    thumb_path: string | null;
  };
  const listings = () =>
    front.sql<Listing>(
      "select id, slug, visibility, summary, current_version_id, banner_path from public.published_profiles where user_id = $1",
      [alice.id],
    );
  const releases = () =>
    front.sql<Release>(
      "select id, version, changelog, package_path, package_sha256, screenshot_paths, cover_path, thumb_path from public.profile_versions where user_id = $1 order by created_at",
      [alice.id],
    );
  const packages = "ondri-profile-packages";
  const picturesBucket = "ondri-profile-screenshots";

  /** The release's package as another account downloads it through the backend's own road. */
  async function download(listingId: string, releaseId: string): Promise<Buffer> {
    const bob = await front.createAccount({
      email: `bob-${releaseId.slice(0, 8)}@ondri.test`,
      password: "BobPass123",
    });
    const client = await front.client(bob);
    const { data, error } = await client.functions.invoke("download-profile", {
      body: { profileId: listingId, versionId: releaseId },
    });
    expect(error).toBeNull();
    const answer = await fetch(front.local((data as { url: string }).url));
    expect(answer.status).toBe(200);
    return Buffer.from(await answer.arrayBuffer());
  }

  it("publishes it on Explore as 1.0.0; the package others download is the file it built", async () => {
    const s = app.session;
    await s.waitForText("Not published");
    await s.execute(() =>
      [...document.querySelectorAll("label.profile-editor-option")]
        .find((l) => l.textContent?.trim() === "Everyone")
        ?.querySelector("input")
        ?.click(),
    );
    await s.waitForText("Anyone browsing Explore can find this UI");
    await pressText(app, "Publish UI");
    await s.waitForText("Raid Night 1.0.0 is online.", WORK_MS);
    await s.waitForText("Anybody can find it on Explore.");
    await pageShots(app, "editor-published", { at: ".profile-editor-done" });

    const [listing, ...noMore] = await listings();
    expect(noMore).toEqual([]);
    expect(listing).toMatchObject({ slug: "raid-night", visibility: "public" });
    const [release] = await releases();
    expect(release).toMatchObject({ version: "1.0.0", id: listing!.current_version_id });
    expect(front.storage.hasFile(packages, release!.package_path)).toBe(true);
    for (const picture of [
      ...release!.screenshot_paths,
      release!.cover_path!,
      release!.thumb_path!,
      listing!.banner_path!,
    ])
      expect(front.storage.hasFile(picturesBucket, picture), picture).toBe(true);
    expect(release!.screenshot_paths).toHaveLength(2);

    // The package was built again for the release and recorded on the UI; what another account
    // downloads is that file, byte for byte.
    const [ui] = stored();
    const built = ui!.exports.find((e) => e.version === "1.0.0")!;
    expect(built.exportPath).toBe(builtPath);
    const bytes = await download(listing!.id, release!.id);
    expect(sha256(bytes)).toBe(fileSha(built.exportPath));
    expect(release!.package_sha256).toBe(sha256(bytes));
  });

  it("publishes version 1.0.1 with what changed, through the other way onto the listing", async () => {
    const s = app.session;
    for (const heading of ["Choose AddOn settings", "Whose setup is this?", "UI details"]) {
      await pressText(app, "Back");
      await s.waitForText(heading);
    }
    await s.type('textarea[aria-label="What changed in this version"]', "Bigger raid frames.");
    await toReview();
    await s.execute(() =>
      document
        .querySelector<HTMLButtonElement>('button[aria-label="The other way onto this listing"]')
        ?.click(),
    );
    await s.waitFor("[role=menu]");
    await pageShots(app, "editor-publish-menu", { end: true });
    await s.execute(() => document.querySelector<HTMLButtonElement>("[role=menuitem]")?.click());
    await s.waitForText("How big is this update?");
    await pageShots(app, "editor-version-chooser");
    await pressText(app, "A fix · 1.0.1");
    await s.waitForText("Raid Night 1.0.1 is online.", WORK_MS);

    const all = await releases();
    expect(all.map((r) => [r.version, r.changelog])).toEqual([
      ["1.0.0", ""],
      ["1.0.1", "Bigger raid frames."],
    ]);
    const [listing] = await listings();
    expect(listing!.current_version_id).toBe(all[1]!.id);
    // The earlier release stays installable.
    for (const r of all) expect(front.storage.hasFile(packages, r.package_path)).toBe(true);
    const [ui] = stored();
    expect(ui).toMatchObject({ version: "1.0.1", changelog: "" });
    const bytes = await download(listing!.id, all[1]!.id);
    expect(sha256(bytes)).toBe(all[1]!.package_sha256);
    await pageShots(app, "editor-published-again", { at: ".profile-editor-done" });
  });

  it("updates the listing's details without a new release", async () => {
    const s = app.session;
    for (const heading of ["Choose AddOn settings", "Whose setup is this?", "UI details"]) {
      await pressText(app, "Back");
      await s.waitForText(heading);
    }
    await s.clear('input[aria-label="Short summary"]');
    await s.type('input[aria-label="Short summary"]', "Healer frames, now bigger.");
    await toReview();
    await pressText(app, "Update details");
    await s.waitForText("Your changes are online", WORK_MS);
    await s.waitForText("Raid Night is up to date.");
    const [listing] = await listings();
    expect(listing!.summary).toBe("Healer frames, now bigger.");
    expect(await releases()).toHaveLength(2);
    await pageShots(app, "editor-updated", { at: ".profile-editor-done" });
  });

  it("takes it down: the listing and its packages are gone, the UI and its files stay", async () => {
    const s = app.session;
    const stored_before = await releases();
    await pressText(app, "Remove from Explore");
    await s.waitForText("Take this UI off Explore?");
    await pageShots(app, "editor-take-down", { at: ".confirm-row" });
    await pressText(app, "Remove");
    await s.waitForText("UI removed", WORK_MS);
    await s.waitForText("Not published");
    expect(await listings()).toEqual([]);
    expect(await releases()).toEqual([]);
    for (const r of stored_before) {
      expect(front.storage.hasFile(packages, r.package_path)).toBe(false);
      for (const picture of r.screenshot_paths)
        expect(front.storage.hasFile(picturesBucket, picture)).toBe(false);
    }
    const [ui] = stored();
    expect(ui!.name).toBe("Raid Night");
    for (const e of ui!.exports) expect(existsSync(e.exportPath), e.exportPath).toBe(true);
    await pageShots(app, "editor-taken-down");
  });

  it("wrote nothing into the game folder", () => {
    expect(tree(game)).toEqual(before);
  });
});
