/**
 * The library's sync in the real window when something went its own way, on the loopback backend
 * over PostgreSQL with the schema and its row rules: a UI deleted while signed out leaves the
 * account at the next sign-in, and a second account signed in on the same PC keeps its pictures
 * in its own folder, with the first account's UI staying hers. Every state is shot at both sizes.
 */
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { savedProfile } from "../app/testing/library";
import { startBackend, type Account, type BackendStandIn } from "../../backend/testing/front";
import { pageShots } from "./flows/import";
import {
  dismissToasts,
  shootFailure,
  signIn,
  signOut,
  storedLibraryNames,
  writeInstallations,
  writeLibrary,
} from "./flows/sharing";
import { App, makeFixture, waitFor, WORK_MS } from "./harness";

const RAID = "93000000-0000-4000-8000-000000000001";
const ARENA = "93000000-0000-4000-8000-000000000002";

// One pixel of PNG: a picture the sync shrinks and sends.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);

describe("the library's sync after a deletion and with a second account", () => {
  let front: BackendStandIn;
  let app: App;
  let alice: Account;
  let bob: Account;

  const rowsOf = async (owner: string) =>
    (
      await front.sql<{ id: string; screenshot_paths: string[] | null }>(
        "select id::text, screenshot_paths from public.profile_library where owner_id = $1 order by id",
        [owner],
      )
    ).map((r) => r.id);

  beforeAll(async () => {
    front = await startBackend();
    alice = await front.createAccount({ email: "alice@ondri.test", password: "AlicePass1" });
    bob = await front.createAccount({ email: "bob@ondri.test", password: "BobPass12" });
    app = await App.launch({
      name: "sharing-library",
      ...front.windowOptions(),
      prepare: (f) => {
        makeFixture(join(f.root, "pc"), ["--characters", "1", "--seed", "6"]);
        writeInstallations(f.data, [join(f.root, "pc", "World of Warcraft/_retail_")]);
        const pictures = join(f.root, "pictures");
        mkdirSync(pictures, { recursive: true });
        writeFileSync(join(pictures, "raid.png"), PNG);
        writeFileSync(join(pictures, "arena.png"), PNG);
        writeLibrary(f.data, [
          savedProfile({
            id: RAID,
            name: "Raid Frames",
            summary: "Frames for raid nights",
            screenshotPaths: [join(pictures, "raid.png")],
          }),
          savedProfile({
            id: ARENA,
            name: "Arena HUD",
            summary: "Bars for arena",
            screenshotPaths: [join(pictures, "arena.png")],
          }),
        ]);
      },
    });
  });
  afterEach((context) => shootFailure(app, context));
  afterAll(async () => {
    await app?.stop();
    await front?.stop();
  });

  // the sidebar entry's own label: an update badge beside it is part of the button's text
  const go = async (label: string) =>
    app.session.click(await app.session.findByText(label, "span[@class='nav-label']"));

  it("sends both UIs to Alice's account once she signs in", async () => {
    await app.waitUntilShown();
    await signIn(app, alice);
    // the first page that reads the library starts the sync
    await go("My UIs");
    await app.session.waitForTitle("My UIs | Ondri");
    await waitFor(
      "both UIs in Alice's account",
      async () => ((await rowsOf(alice.id)).length === 2 ? true : undefined),
      WORK_MS,
    );
    await app.session.waitForText("In your account", WORK_MS);
    await pageShots(app, "library-in-account");
  });

  it("deletes a UI while signed out, and the account loses it at the next sign-in", async () => {
    const s = app.session;
    await signOut(app);
    await dismissToasts(app);
    await go("My UIs");
    await s.waitForTitle("My UIs | Ondri");
    await s.click('[aria-label="Actions for Raid Frames"]');
    await s.waitFor('[role="menu"]');
    await s.execute(() =>
      [...document.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')]
        .find((b) => b.textContent === "Delete")
        ?.click(),
    );
    await s.waitForText("Delete the UI Raid Frames?");
    await pageShots(app, "library-delete-signed-out", { at: ".my-ui-list" });
    const confirm = await s.execute<boolean>(() => {
      const group = document.querySelector('[role="group"][aria-label^="Delete the UI"]');
      const button = [...(group?.querySelectorAll("button") ?? [])].find(
        (b) => b.textContent === "Delete",
      );
      button?.click();
      return button !== undefined;
    });
    expect(confirm).toBe(true);
    await s.waitForText("UI deleted");
    expect(storedLibraryNames(app.folders.data)).toEqual(["Arena HUD"]);
    // signed out, the account still has it
    expect(await rowsOf(alice.id)).toEqual([RAID, ARENA].sort());

    await dismissToasts(app);
    await signIn(app, alice);
    await go("My UIs");
    await s.waitForTitle("My UIs | Ondri");
    await waitFor(
      "the deletion in Alice's account",
      async () => {
        const rows = await rowsOf(alice.id);
        return rows.length === 1 && rows[0] === ARENA ? true : undefined;
      },
      WORK_MS,
    );
    await s.waitForText("In your account", WORK_MS);
    expect(storedLibraryNames(app.folders.data)).toEqual(["Arena HUD"]);
    await pageShots(app, "library-deleted-in-account");
  });

  it("lets Bob sign in on the same PC without sending anything into Alice's folder", async () => {
    const s = app.session;
    await signOut(app);
    await dismissToasts(app);
    await signIn(app, bob);
    await go("My UIs");
    await s.waitForTitle("My UIs | Ondri");
    // Alice's UI is named as hers: it stays on this PC, said once, and the sync does not fail.
    await s.waitForText(
      "One UI here, Arena HUD, belongs to another account that signed in on this PC. It stays on this PC and does not travel with your account.",
      WORK_MS,
    );
    const said = await s.execute<string>(() => document.body.innerText);
    expect(said).not.toContain("could not be synced");
    expect(said).not.toContain("somebody else's package");
    expect(await rowsOf(bob.id)).toEqual([]);
    expect(await rowsOf(alice.id)).toEqual([ARENA]);
    const objects = await front.sql<{ name: string }>(
      "select name from storage.objects where bucket_id = 'ondri-profile-screenshots' and name like $1",
      [`${bob.id}/%`],
    );
    for (const { name } of objects) expect(name.startsWith(`${bob.id}/`)).toBe(true);
    // nothing of Alice's is in Bob's folder
    expect(objects).toEqual([]);
    await pageShots(app, "library-second-account");
  });
});
