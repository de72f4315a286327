/**
 * The Backups page in the real window, on a fixture installation: a backup made from the page,
 * a settings file broken and another removed, both put back by restoring it, and the backup
 * deleted, each step checked on disk; then restore points of the signed-in user's cloud (the
 * in-memory backend) listed beside them and one removed; and the Discord settings.
 */
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { App, makeFixture, sleep, waitFor } from "./harness";

/** Every archive under the program's backups folder (one folder per installation and scope). */
function archives(programDir: string): string[] {
  const found: string[] = [];
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (entry.isDirectory()) walk(join(dir, entry.name));
      else if (entry.name.endsWith(".zip")) found.push(entry.name);
    }
  };
  const root = join(programDir, "Backups");
  if (existsSync(root)) walk(root);
  return found;
}

describe("the backups page", () => {
  let app: App;
  let game = "";
  let account = "";
  const savedVariables = () => join(game, "WTF/Account", account, "SavedVariables");

  beforeAll(async () => {
    app = await App.launch({
      name: "backups",
      initScript: "window.__ONDRI_MEMORY_BACKEND__ = { signedIn: true };",
      prepare: (f) => {
        makeFixture(join(f.root, "wow"), ["--accounts", "2", "--characters", "2"]);
        game = join(f.root, "wow/World of Warcraft/_retail_");
        account = readdirSync(join(game, "WTF/Account")).filter((a) => a !== "SavedVariables")[0]!;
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
  });
  afterAll(async () => {
    await app?.stop();
  });

  async function shots(name: string): Promise<void> {
    await app.session.screenshots(app.folders.artifacts, name);
    await app.session.setWindowSize(1280, 800);
  }

  /** Clicks the button `label` of the restore point titled `title` (the first such row). */
  // The first row of that title (holding `within`, when given) and its button.
  async function clickInRow(title: string, label: string, within = ""): Promise<void> {
    const marked = await app.session.execute<boolean>(
      (t: string, l: string, w: string) => {
        document.querySelectorAll("[data-e2e]").forEach((e) => e.removeAttribute("data-e2e"));
        const row = [...document.querySelectorAll("li.restore-point")].find(
          (li) =>
            li.querySelector(".restore-point-title strong")?.textContent === t &&
            (li.textContent ?? "").includes(w),
        );
        const button = [...(row?.querySelectorAll("button") ?? [])].find(
          (b) => b.textContent?.trim() === l || b.getAttribute("aria-label") === l,
        );
        button?.setAttribute("data-e2e", "target");
        return button !== undefined;
      },
      title,
      label,
      within,
    );
    expect(marked, `${label} of ${title}`).toBe(true);
    await app.session.click("[data-e2e=target]");
  }

  const rowTitles = () =>
    app.session.execute<string[]>(() =>
      [...document.querySelectorAll(".restore-point-title strong")].map((e) => e.textContent ?? ""),
    );

  it("makes a backup of the settings from the page", async () => {
    const s = app.session;
    await s.click(await s.findByText("Backups", "button"));
    await s.waitForTitle("Backups | Ondri");
    await s.waitForText("No restore point exists yet. Create one before your next import.");
    await s.waitForText("Covers all accounts.");
    await shots("backups-empty");

    await s.click(await s.findByText("Create backup", "button"));
    await waitFor(
      "the backup in the list",
      async () => (await rowTitles()).includes("All settings"),
      60_000,
    );
    const made = archives(app.folders.program);
    expect(made).toHaveLength(1);
    expect(made[0]).toMatch(/^ondri-backup-\d+-full\.zip$/);
    await app.session.closeNotices();
    await shots("backups-one");

    await clickInRow("All settings", "Show details of All settings");
    await s.waitForText("AddOns you need for this");
    await s.waitForText("Stored at");
    await shots("backups-details");
    await clickInRow("All settings", "Hide details of All settings");
  });

  it("puts a broken and a removed file back by restoring the backup", async () => {
    const s = app.session;
    const details = join(savedVariables(), "Details.lua");
    const weakAuras = join(savedVariables(), "WeakAuras.lua");
    const before = { details: readFileSync(details), weakAuras: readFileSync(weakAuras) };
    writeFileSync(details, "DetailsDB = nil -- broken\n");
    rmSync(weakAuras);
    // A file the backup does not hold: the restore removes it and says so in its own words.
    const added = join(savedVariables(), "AddedSince.lua");
    writeFileSync(added, "AddedSinceDB = {}\n");

    await clickInRow("All settings", "Restore");
    await s.waitForText("Replace current files?");
    await shots("backups-confirm-restore");
    await clickInRow("All settings", "Restore");
    await s.waitForText("Restore finished", 60_000);
    await s.waitForText("Put back 2 files and removed 1 file the backup did not hold.");
    await sleep(300);
    await shots("backups-restored");

    expect(readFileSync(details).equals(before.details)).toBe(true);
    expect(readFileSync(weakAuras).equals(before.weakAuras)).toBe(true);
    expect(existsSync(added)).toBe(false);
    await app.session.closeNotices();
  });

  it("deletes the backup after asking", async () => {
    const s = app.session;
    const full = archives(app.folders.program).find((n) => n.endsWith("-full.zip"))!;
    expect(full).toBeDefined();
    await clickInRow("All settings", "Delete");
    await s.waitForText("Delete permanently?");
    await shots("backups-confirm-delete");
    await clickInRow("All settings", "Delete");
    await s.waitForText("Restore point deleted", 30_000);
    await waitFor(
      "the archive gone",
      () => Promise.resolve(!archives(app.folders.program).includes(full)),
      30_000,
    );
    await app.session.closeNotices();
  });

  it("lists the cloud's restore points beside the local ones and removes one", async () => {
    const s = app.session;
    const seeded = await s.execute<boolean>((accountName: string) => {
      const backend = (
        window as unknown as { __ondriMemoryBackend?: { db: { rows(t: string): unknown[] } } }
      ).__ondriMemoryBackend;
      const record = localStorage.getItem("sb-memory-auth-token");
      if (!backend || !record) return false;
      const user = (JSON.parse(record) as { user: { id: string } }).user.id;
      const row = (id: string, fileName: string, covers: string[], daysAgo: number) => ({
        id,
        user_id: user,
        scope: "account",
        storage_bucket: "ondri-backups",
        storage_path: `${user}/1760000000000-${fileName}`,
        file_size_bytes: 184_320,
        file_name: fileName,
        sha256: null,
        covers,
        file_count: 14,
        game_version: "_retail_",
        game_build: "11.0.2.56819",
        reason: null,
        addons: [
          {
            folder: "Details",
            name: "Details! Damage Meter",
            provider: "curseforge",
            projectId: "61284",
            version: "",
            websiteUrl: "",
            iconUrl: "",
          },
          {
            folder: "WeakAuras",
            name: "",
            provider: "",
            projectId: "",
            version: "",
            websiteUrl: "",
            iconUrl: "",
          },
        ],
        created_at: new Date(Date.now() - daysAgo * 86_400_000).toISOString(),
        game_settings_file_count: 3,
        character_count: 2,
        restores_files: false,
        is_automatic: daysAgo > 2,
      });
      backend.db
        .rows("backups")
        .push(
          row(
            crypto.randomUUID(),
            "ondri-backup-1760000000-account.zip",
            [`WTF/Account/${accountName}`],
            1,
          ),
          row(crypto.randomUUID(), "ondri-backup-1750000000-wtf.zip", ["WTF"], 5),
        );
      return true;
    }, account);
    expect(seeded).toBe(true);
    await s.click(await s.findByText("Refresh", "button"));
    await s.waitForText(`Account ${account}`);
    await s.waitForText("In the cloud");
    await shots("backups-cloud");

    // The restore point the restore above took covers that account too; the
    // cloud's row is the one in the cloud.
    await clickInRow(`Account ${account}`, `Show details of Account ${account}`, "In the cloud");
    await s.waitForText("Details! Damage Meter");
    await shots("backups-cloud-details");

    const titled = async () => (await rowTitles()).filter((t) => t === `Account ${account}`).length;
    const rows = await titled();
    await clickInRow(`Account ${account}`, "Remove from cloud", "In the cloud");
    await waitFor("the row gone", async () => (await titled()) === rows - 1, 30_000);
    const left = await s.execute<number>(
      () =>
        (
          window as unknown as { __ondriMemoryBackend: { db: { rows(t: string): unknown[] } } }
        ).__ondriMemoryBackend.db.rows("backups").length,
    );
    expect(left).toBe(1);

    await s.execute(() => {
      const select = [...document.querySelectorAll("select")].find((e) =>
        e.closest("label")?.textContent?.startsWith("Where"),
      )!;
      select.value = "local";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    // The cloud's copy of the whole WTF folder is not on this PC.
    await waitFor(
      "the cloud row hidden",
      async () => !(await rowTitles()).includes("All settings"),
      30_000,
    );
    await shots("backups-filtered");
    await s.type('input[aria-label="Search restore points"]', "no such realm");
    await s.waitForText("No restore point matches this filter. 2 exist in total.");
    await shots("backups-filtered-empty");
  });

  it("sets up Discord announcements with their preview", async () => {
    const s = app.session;
    await s.click(await s.findByText("Settings", "button"));
    await s.waitForTitle("Settings | Ondri");
    await s.click("#settings-tab-discord");
    await s.waitForText("Tell a channel when you publish a new release.");
    await s.type('input[aria-label="Webhook URL"]', "https://example.com/hook");
    await s.waitForText("That is not a webhook address.");
    await shots("settings-discord-invalid");
    await s.clear('input[aria-label="Webhook URL"]');
    await s.type('input[aria-label="Webhook URL"]', "https://discord.com/api/webhooks/1/abc");
    await s.type('input[aria-label="Your own line"]', "New version is up @everyone");
    await s.waitForText("When you publish a UI, Ondri posts its card to that channel.");
    await shots("settings-discord");
    await s.click(
      await s.findByText("Let this line ping the channel (@everyone, @here, roles).", "span"),
    );
    await s.execute(() =>
      document.querySelector(".discord-preview")?.scrollIntoView({ block: "end" }),
    );
    await s.waitForText("Shared with Ondri");
    const mention = await s.execute<string>(
      () => document.querySelector(".discord-preview .discord-mention")?.textContent ?? "",
    );
    expect(mention).toBe("@everyone");
    await app.session.screenshots(app.folders.artifacts, "settings-discord-preview");
  });
});
