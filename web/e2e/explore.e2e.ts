/**
 * Finding a published UI in the real window, with the in-memory backend signed in: Home shows
 * the community's newest, Explore ranks them and finds one by search and by tag, its page opens
 * with its release, and its author's page lists it. Screenshots at both window sizes.
 */
import { afterAll, beforeAll, describe, it } from "vitest";
import { pageShots, press } from "./flows/import";
import { App } from "./harness";

describe("Explore in the real window", () => {
  let app: App;

  beforeAll(async () => {
    app = await App.launch({
      name: "explore",
      // The page's clock can be put forward, so that a minute passes for its data cache without
      // the test waiting it out.
      initScript: `window.__ONDRI_MEMORY_BACKEND__ = { signedIn: true };
        (() => {
          const now = Date.now;
          let ahead = 0;
          Date.now = () => now.call(Date) + ahead;
          window.__e2eClockForward = (ms) => { ahead += ms; };
        })();`,
    });
    await app.waitUntilShown();
    // Another account publishes three UIs, the way the editor's publishing writes them.
    await app.session.executeAsync(async () => {
      const backend = window.__ondriMemoryBackend!;
      const service = backend.serviceClient();
      const author = backend.addAccount({ email: "bob@ondri.test", password: "Password1" });
      await service
        .from("user_profiles")
        .insert({ user_id: author, display_name: "Bob", handle: "bob", bio: "Healer frames." });
      const uis: [string, string, string[], number][] = [
        ["raid-frames", "Raid Frames", ["Raiding", "Healing"], 120],
        ["arena-hud", "Arena HUD", ["PvP", "DPS"], 80],
        ["quiet-quest", "Quiet Quest", ["Questing & Levelling", "Minimal"], 40],
      ];
      for (const [slug, name, tags, downloads] of uis) {
        const { data } = await service
          .from("published_profiles")
          .insert({
            user_id: author,
            slug,
            name,
            tags,
            summary: `${name} for everyone`,
            description: "Built for a clean screen.",
            highlights: ["One bar", "No clutter"],
            game_version: "_retail_",
            visibility: "public",
            download_count: downloads,
            like_count: downloads / 10,
          })
          .select("id");
        const id = (data as { id: string }[])[0]!.id;
        const { data: release } = await service
          .from("profile_versions")
          .insert({
            profile_id: id,
            user_id: author,
            version: "1.0.0",
            changelog: "First release.",
            package_sha256: "a".repeat(64),
            addon_count: 4,
            settings_count: 9,
          })
          .select("id");
        await service
          .from("published_profiles")
          .update({ current_version_id: (release as { id: string }[])[0]!.id })
          .eq("id", id);
      }
    });
  }, 120_000);

  afterAll(async () => {
    await app?.stop();
  });

  it("finds a UI on Home, on Explore by search and by tag, and opens it and its author", async () => {
    const s = app.session;
    const go = (page: string) =>
      s.execute(
        (p: string) => window.__ondriNavigation!.getState().setCurrentPage(p as never),
        page,
      );
    await go("explore");
    await s.waitForTitle("Explore | Ondri");
    await s.waitForText("Trending UIs");
    await s.waitForText("Top creators");
    await pageShots(app, "explore");

    await s.type('input[type="search"]', "arena");
    await s.waitForText("1 UI matches your filters");
    await pageShots(app, "explore-search");
    await press(app, "Clear filters");
    await s.waitForText("Trending UIs");
    await press(app, "Raiding");
    await s.waitForText("1 UI matches your filters");
    await s.waitForText("Raid Frames");
    await pageShots(app, "explore-tag");

    await s.click('[aria-label="Open Raid Frames by Bob"]');
    await s.waitForTitle("Raid Frames | Ondri");
    await s.waitForText("First release.");
    await s.waitForText("AddOns needed");
    await pageShots(app, "listing", { end: true });
    await press(app, "Report this UI");
    await s.waitForText("What is wrong");
    await pageShots(app, "listing-report", { end: true });

    await s.click(".listing-author");
    await s.waitForTitle("Bob | Ondri");
    await s.waitForText("Healer frames.");
    await s.waitForText("Published UIs");
    await pageShots(app, "creator");

    // Home read the community's newest before anything was published; once that read is no
    // longer fresh (a minute of the page's clock), coming back to Home reads it again.
    await s.execute(() =>
      (window as unknown as { __e2eClockForward(ms: number): void }).__e2eClockForward(61_000),
    );
    await go("home");
    await s.waitForText("Fresh from the community");
    await s.waitForText("Quiet Quest");
    await pageShots(app, "home-community", { at: ".home-community" });
    await press(app, "Browse all");
    await s.waitForTitle("Explore | Ondri");
  }, 180_000);
});
