import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBackendClient } from "../app/backend";
import { MemoryBackend } from "../app/backend/memory";
import type { ExportEntry } from "../app/commands";
import { initialNavigation, navigationStore } from "../app/navigation";
import { notificationStore } from "../app/notifications";
import { quietClient, signOutBackend, signedInBackend, withSession } from "../app/testing/backups";
import { installFakeShell, type Handler } from "../app/testing/fakeShell";
import { installationState, RETAIL } from "../app/testing/pages";
import { emptyProfileDetails, newSavedProfile, type SavedProfile } from "../app/sharing/profile";
import type { InstalledUi } from "../app/sharing/installedUis";
import { queryKeys } from "../app/queryKeys";
import { installedAddon, wtfScan } from "../app/testing/pages";
import { resetLibrarySyncMemory } from "../hooks/useProfileLibrary";
import ProfilesPage from "./ProfilesPage";
import { sortFiles } from "./profiles/ownListings";

let shell: ReturnType<typeof installFakeShell> | null = null;
beforeEach(() => notificationStore.setState({ notifications: [] }));
afterEach(() => {
  cleanup();
  shell?.remove();
  shell = null;
  signOutBackend();
});

const UI_ID = "7a000000-0000-4000-8000-000000000001";
const OTHER_ID = "7a000000-0000-4000-8000-000000000002";

const profile = (id: string, name: string, more: Partial<SavedProfile> = {}): SavedProfile => ({
  ...newSavedProfile({ ...emptyProfileDetails(), name }, null, id),
  ...more,
});

const entry = (more: Partial<ExportEntry>): ExportEntry => ({
  exportPath: `${RETAIL}/Ondri/Exports/a.ondri`,
  fileName: "a.ondri",
  createdAtUnix: "1700000000",
  sizeBytes: 1024,
  profileName: null,
  description: null,
  profileId: null,
  version: "1.0.0",
  summary: null,
  tags: [],
  changelog: null,
  screenshotCount: 0,
  gameVersionLabel: null,
  addonDirectories: 2,
  savedVariablesFiles: 3,
  isSharedUi: false,
  shareProfileKey: null,
  ...more,
});

type Stored = { profiles?: SavedProfile[]; installed?: InstalledUi[] };

/** The shell with a library and installed UIs in its store; writes land in `store`. */
function openPage(
  stored: Stored,
  exports: ExportEntry[] = [],
  handlers: Record<string, Handler> = {},
  client = quietClient(),
) {
  const store = new Map<string, unknown>([
    ["wowInstallationState", installationState([RETAIL])],
    ["savedProfiles", { schemaVersion: 1, profiles: stored.profiles ?? [] }],
    ["installedUis", { schemaVersion: 1, installed: stored.installed ?? [] }],
    ["settings", { cloudSyncEnabled: false }],
  ]);
  shell = installFakeShell({
    "store.get": (args) => store.get(String(args.key)) ?? null,
    "store.set": (args) => {
      store.set(String(args.key), args.value);
      return null;
    },
    "store.save": () => null,
    list_wow_exports: () => exports,
    list_wow_export_jobs: () => [],
    ...handlers,
  });
  navigationStore.setState({ ...initialNavigation, currentPage: "profiles" });
  render(<ProfilesPage />, { wrapper: withSession(client) });
  return store;
}

async function publish(backend: MemoryBackend, userId: string, more: Record<string, unknown>) {
  const { error } = await backend
    .serviceClient()
    .from("published_profiles")
    .insert({
      user_id: userId,
      library_id: UI_ID,
      slug: "raid-frames",
      name: "Raid Frames",
      summary: "",
      game_version: "_retail_",
      visibility: "public",
      tags: [],
      download_count: 12,
      ...more,
    });
  if (error) throw new Error(error.message);
}

const toasts = () =>
  notificationStore.getState().notifications.map((n) => [n.title, n.description]);

const storedIds = (store: Map<string, unknown>) =>
  (store.get("savedProfiles") as { profiles: SavedProfile[] }).profiles.map((p) => p.id);

async function askToDelete(name: string) {
  fireEvent.click(await screen.findByRole("button", { name: `Actions for ${name}` }));
  fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
  const group = screen.getByRole("group", { name: /^Delete the UI/ });
  fireEvent.click(within(group).getByRole("button", { name: "Delete" }));
}

describe("My UIs", () => {
  it("badges each UI by its listing and filters them by where they appear", async () => {
    const { backend, userId } = signedInBackend();
    await publish(backend, userId, { visibility: "unlisted" });
    openPage({ profiles: [profile(UI_ID, "Raid Frames"), profile(OTHER_ID, "Solo Setup")] });
    expect(await screen.findByText("Link only · v1.0.0")).toBeTruthy();
    expect(document.title).toBe("My UIs | Ondri");
    expect(screen.getByText("Draft · v1.0.0")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: /Drafts/ }));
    expect(screen.queryByText("Raid Frames")).toBeNull();
    expect(screen.getByText("Solo Setup")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Search your UIs..."), { target: { value: "raid" } });
    expect(screen.getByText('No profile matches "raid".')).toBeTruthy();
  });

  it("signed out, hides the chips and every badge but the version", async () => {
    installBackendClient(new MemoryBackend().client());
    openPage({ profiles: [profile(UI_ID, "Raid Frames")] });
    expect(await screen.findByText("v1.0.0")).toBeTruthy();
    expect(screen.queryByRole("tab", { name: /Drafts/ })).toBeNull();
    expect(screen.getByText(/Sign in to see which of these UIs are published/)).toBeTruthy();
  });

  it("without a backend, says nothing of signing in", async () => {
    openPage({ profiles: [profile(UI_ID, "Raid Frames")] });
    expect(await screen.findByText("v1.0.0")).toBeTruthy();
    expect(screen.queryByText(/Sign in to see which of these UIs are published/)).toBeNull();
  });

  it("keeps a UI whose listing could not be taken down, naming the failure", async () => {
    const { backend, userId } = signedInBackend();
    await publish(backend, userId, {});
    backend.fail((r) => r.name === "published_profiles" && r.action === "delete", {
      code: "42501",
      message: "Not allowed.",
    });
    const store = openPage({ profiles: [profile(UI_ID, "Raid Frames")] });
    await screen.findByText("Published · v1.0.0");
    await askToDelete("Raid Frames");
    await waitFor(() => expect(toasts()).toHaveLength(1));
    expect(toasts()[0]).toEqual([
      "Could not delete the UI",
      "Raid Frames is still on Explore, so it was kept in your library too. Not allowed.",
    ]);
    expect(storedIds(store)).toEqual([UI_ID]);
  });

  it("deletes a published UI after taking its listing down", async () => {
    const { backend, userId } = signedInBackend();
    await publish(backend, userId, {});
    const store = openPage({ profiles: [profile(UI_ID, "Raid Frames")] });
    await screen.findByText("Published · v1.0.0");
    await askToDelete("Raid Frames");
    await waitFor(() => expect(toasts()[0]?.[0]).toBe("UI deleted"));
    expect(toasts()[0]![1]).toBe(
      "Raid Frames is gone from your library and off Explore. Files you already exported are untouched.",
    );
    expect(storedIds(store)).toEqual([]);
    const left = await backend.serviceClient().from("published_profiles").select("id");
    expect(left.data).toEqual([]);
  });

  it("deletes a UI whose listing moderation removed, leaving the listing to moderation", async () => {
    const { backend, userId } = signedInBackend();
    await publish(backend, userId, { moderation_state: "removed" });
    const store = openPage({ profiles: [profile(UI_ID, "Raid Frames")] });
    expect(await screen.findByText(/^Moderation removed it/)).toBeTruthy();
    await askToDelete("Raid Frames");
    await waitFor(() => expect(toasts()[0]?.[0]).toBe("UI deleted"));
    expect(toasts()[0]![1]).toBe(
      "Raid Frames is gone from your library. Its listing was removed by moderation and stays as moderation left it; nobody else can open it. Files you already exported are untouched.",
    );
    expect(storedIds(store)).toEqual([]);
    const left = await backend.serviceClient().from("published_profiles").select("id");
    expect(left.data).toHaveLength(1);
  });

  it.each<[string, string, string, string[], string[]]>([
    [
      "visible and public",
      "visible",
      "Published 1",
      ["Show on Explore", "Make it link-only"],
      ["Publish on Explore"],
    ],
    [
      "hidden by moderation",
      "hidden",
      "Published 0",
      [],
      ["Show on Explore", "Publish on Explore", "Make it link-only"],
    ],
    [
      "removed by moderation",
      "removed",
      "Published 0",
      [],
      ["Show on Explore", "Publish on Explore", "Make it link-only"],
    ],
  ])(
    "counts and offers a listing %s only what is true",
    async (_name, state, published, offered, withheld) => {
      const { backend, userId } = signedInBackend();
      await publish(backend, userId, { moderation_state: state });
      openPage({ profiles: [profile(UI_ID, "Raid Frames")] });
      await screen.findByText(/^(Published|Hidden) · v1\.0\.0$/);
      const chips = screen.getByRole("tablist", { name: "Show UIs by where they appear" });
      expect(within(chips).getByRole("tab", { name: /^Published/ }).textContent).toBe(
        published.replace(" ", ""),
      );
      fireEvent.click(screen.getByRole("button", { name: "Actions for Raid Frames" }));
      expect(screen.getByRole("menuitem", { name: "Delete" })).toBeTruthy();
      for (const label of offered)
        expect(screen.getByRole("menuitem", { name: label })).toBeTruthy();
      for (const label of withheld)
        expect(screen.queryByRole("menuitem", { name: label })).toBeNull();
    },
  );

  it("says of a listing that left the library and that moderation hid that nobody else can reach it", async () => {
    const { backend, userId } = signedInBackend();
    await publish(backend, userId, { moderation_state: "hidden" });
    openPage({ profiles: [profile(OTHER_ID, "Solo Setup")] });
    expect(await screen.findByText("One listing is no longer in this library")).toBeTruthy();
    expect(screen.getByText(/^Moderation has hidden it/)).toBeTruthy();
    expect(screen.queryByText(/People can still find and download/)).toBeNull();
  });

  it("lists a listing whose UI left the library and takes it off Explore", async () => {
    const { backend, userId } = signedInBackend();
    await publish(backend, userId, {});
    openPage({ profiles: [profile(OTHER_ID, "Solo Setup")] });
    expect(await screen.findByText("One UI is still on Explore")).toBeTruthy();
    expect(screen.getByText("12 downloads")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    const group = screen.getByRole("group", { name: /^Take Raid Frames off Explore\?/ });
    fireEvent.click(within(group).getByRole("button", { name: "Remove" }));
    await waitFor(() => expect(toasts()[0]?.[0]).toBe("Removed from Explore"));
    await waitFor(() => expect(screen.queryByText("One UI is still on Explore")).toBeNull());
  });
});

describe("the Files tab", () => {
  const files = [
    entry({ exportPath: "/x/b.ondri", fileName: "b.ondri", createdAtUnix: "20", sizeBytes: 10 }),
    entry({ exportPath: "/x/a.ondri", fileName: "a.ondri", createdAtUnix: "x", sizeBytes: 30 }),
    entry({ exportPath: "/x/c.ondri", fileName: "c.ondri", createdAtUnix: "10", sizeBytes: 20 }),
  ];

  it.each([
    ["newest", ["b", "c", "a"]],
    ["oldest", ["a", "c", "b"]],
    ["largest", ["a", "c", "b"]],
    ["name", ["a", "b", "c"]],
  ] as const)("sorts %s first, an unreadable time counting as 0", (sort, order) => {
    expect(sortFiles(files, sort).map((f) => f.fileName[0])).toEqual(order);
  });

  it("names each file's origin, counts the untied ones and adds one back with its id", async () => {
    const saved = entry({
      exportPath: "/x/raid.ondri",
      fileName: "raid.ondri",
      profileId: UI_ID,
      profileName: "Raid Frames",
    });
    const lost = entry({
      exportPath: "/x/my_cool-ui.ondri",
      fileName: "my_cool-ui.ondri",
      profileId: OTHER_ID,
    });
    const loose = entry({ exportPath: "/x/loose.ondri", fileName: "loose.ondri", sizeBytes: 2048 });
    const store = openPage({ profiles: [profile(UI_ID, "Raid Frames")] }, [saved, lost, loose]);
    fireEvent.click(await screen.findByRole("tab", { name: /Files/ }));
    expect(screen.getByText("From Raid Frames")).toBeTruthy();
    expect(screen.getByText("From a UI that is not in your library")).toBeTruthy();
    expect(screen.getByText("Not linked to a UI")).toBeTruthy();
    expect(
      screen.getByText(/^Showing 3 of 3 files · .* on disk · 2 of them are not tied/),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Actions for my_cool-ui" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Add to My UIs" }));
    await waitFor(() => expect(storedIds(store)).toContain(OTHER_ID));
    expect(toasts()[0]).toEqual([
      "Added to My UIs",
      "my cool ui is back. Pick its AddOns and settings to publish it.",
    ]);
    expect(navigationStore.getState()).toMatchObject({
      currentPage: "profileEditor",
      activeProfileId: OTHER_ID,
    });
  });
});

describe("the Installed tab", () => {
  const installed = (libraryId: string, slug: string, versionId: string | null): InstalledUi => ({
    libraryId,
    slug,
    name: `${slug} as installed`,
    version: "1.0.0",
    versionId,
    installedAt: "2026-01-01T00:00:00.000Z",
    gamePath: RETAIL,
  });

  it("tells which installed UI has a newer release, and which one's listing went away", async () => {
    const { backend, userId } = signedInBackend();
    await publish(backend, userId, {});
    const service = backend.serviceClient();
    const listing = await service.from("published_profiles").select("id");
    const id = (listing.data as { id: string }[])[0]!.id;
    const release = await service
      .from("profile_versions")
      .insert({
        profile_id: id,
        user_id: userId,
        version: "1.1.0",
        package_path: `${userId}/r.ondri`,
        package_sha256: "a".repeat(64),
      })
      .select("id");
    await service
      .from("published_profiles")
      .update({ current_version_id: (release.data as { id: string }[])[0]!.id })
      .eq("id", id);
    openPage({
      installed: [
        installed(UI_ID, "raid-frames", "old-release"),
        installed(OTHER_ID, "raid-frames-2", null),
      ],
    });
    fireEvent.click(await screen.findByRole("tab", { name: /Installed/ }));
    expect(
      await screen.findByText("1 of 2 has a newer release. One no longer has a listing."),
    ).toBeTruthy();
    expect(screen.getByText("v1.1.0 available")).toBeTruthy();
    expect(screen.getByText(/^Its listing is no longer on Ondri/)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "View on Explore" })).toBeNull();
    const rows = screen
      .getAllByRole("listitem")
      .map((li) => li.querySelector("strong")?.textContent);
    expect(rows.slice(-2)).toEqual(["Raid Frames", "raid-frames-2 as installed"]);
    fireEvent.click(screen.getByRole("button", { name: "See what's new" }));
    expect(navigationStore.getState()).toMatchObject({
      currentPage: "exploreProfile",
      activeExploreSlug: "raid-frames",
    });
  });

  it("asks to sign in on Saved and Liked without an account", async () => {
    openPage({ profiles: [profile(UI_ID, "Raid Frames")] });
    fireEvent.click(await screen.findByRole("tab", { name: /Liked/ }));
    expect(
      screen.getByText(/Saving a UI keeps it with your account, so it needs one/),
    ).toBeTruthy();
  });
});

const SHOT = "data:image/jpeg;base64,c2hvdA==";
const THUMB = "data:image/jpeg;base64,dGh1bWI=";

describe("what each row of My UIs shows", () => {
  afterEach(() => resetLibrarySyncMemory());

  it("starts a UI from the split button's menu", async () => {
    openPage({ profiles: [profile(UI_ID, "Raid Frames")] });
    fireEvent.click(await screen.findByRole("button", { name: "More ways to start a UI" }));
    expect(screen.getAllByRole("menuitem").map((i) => i.textContent)).toEqual([
      "Import UI",
      "Clone UI",
      "Move to another PC",
    ]);
    fireEvent.click(screen.getByRole("menuitem", { name: "Clone UI" }));
    expect(navigationStore.getState().currentPage).toBe("cloneUi");
  });

  it("previews the local screenshot first, else the newest package with pictures", async () => {
    const older = entry({
      exportPath: "/x/old.ondri",
      fileName: "old.ondri",
      profileId: OTHER_ID,
      createdAtUnix: "10",
      screenshotCount: 1,
    });
    const newer = entry({
      exportPath: "/x/new.ondri",
      fileName: "new.ondri",
      profileId: OTHER_ID,
      createdAtUnix: "20",
      screenshotCount: 3,
    });
    const reads: string[] = [];
    openPage(
      {
        profiles: [
          profile(UI_ID, "Raid Frames", { screenshotPaths: ["/shots/a.png", "/shots/b.png"] }),
          profile(OTHER_ID, "Solo Setup"),
        ],
      },
      [older, newer],
      {
        read_profile_screenshot_preview: (args) => {
          reads.push(String(args.picturePath));
          return SHOT;
        },
        read_wow_export_thumbnail: (args) => (args.exportPath === "/x/new.ondri" ? THUMB : null),
        read_wow_export_screenshots: () => [THUMB, SHOT, THUMB],
      },
    );
    const raid = await screen.findByRole("button", { name: "Show the pictures of Raid Frames" });
    expect(raid.querySelector("img")?.getAttribute("src")).toBe(SHOT);
    expect(reads).toEqual(["/shots/a.png"]);
    const solo = await screen.findByRole("button", { name: "Show the pictures of Solo Setup" });
    expect(solo.querySelector("img")?.getAttribute("src")).toBe(THUMB);
    fireEvent.click(solo);
    const viewer = screen.getByRole("dialog", { name: "Screenshots of Solo Setup" });
    expect(await within(viewer).findByText("1 / 3")).toBeTruthy();

    // The Files tab shows the same thumbnails, with the count of pictures behind them.
    fireEvent.keyDown(viewer, { key: "Escape" });
    fireEvent.click(screen.getByRole("tab", { name: /Files/ }));
    const shown = await screen.findByRole("button", { name: "Show the 3 screenshots of new" });
    expect(shown.textContent).toBe("3");
    // A package whose thumbnail could not be read shows a placeholder instead.
    expect(screen.queryByRole("button", { name: "Show the screenshot of old" })).toBeNull();
  });

  it("says which UIs the account holds, once the library is synced", async () => {
    const { backend, userId } = signedInBackend();
    // Another PC of the account put one of the two there; this PC's push fails.
    const { error } = await backend.serviceClient().from("profile_library").insert({
      id: UI_ID,
      owner_id: userId,
      name: "Raid Frames",
      tags: [],
      updated_at: "2020-01-01T00:00:00.000Z",
    });
    expect(error).toBeNull();
    backend.fail((r) => r.name === "profile_library" && r.action !== "select", {
      code: "42501",
      message: "Not allowed.",
    });
    openPage({ profiles: [profile(UI_ID, "Raid Frames"), profile(OTHER_ID, "Solo Setup")] });
    await waitFor(() => expect(screen.getAllByText("This PC only")).toHaveLength(1));
    const held = screen.getByText("In your account");
    expect(held.getAttribute("title")).toBe(
      "This UI is in your account. Signing in on another PC brings it with you.",
    );
    expect(held.closest("li")?.textContent).toContain("Raid Frames");
  });

  it("badges a UI whose character changed its AddOns since, opening the editor", async () => {
    const character = { accountName: "ACC", realmName: "Realm", characterName: "Alice" };
    const client = quietClient();
    client.setQueryData(queryKeys.wowAddonScan(RETAIL), [
      installedAddon("Details"),
      installedAddon("Plater"),
    ]);
    client.setQueryData(queryKeys.wowWtfScan(RETAIL), wtfScan([["ACC", "Realm", "Alice"]]));
    openPage(
      {
        profiles: [
          profile(UI_ID, "Raid Frames", {
            content: {
              gamePath: RETAIL,
              addonDirectories: ["Details"],
              savedVariablePaths: [],
              includeSettings: true,
              scope: character,
              capturedAt: "2026-01-01T00:00:00Z",
            },
          }),
        ],
      },
      [],
      {
        read_enabled_addons: () => ({
          folders: [
            { folder: "Details", enabled: true },
            { folder: "Plater", enabled: true },
          ],
          recordedAtUnix: null,
        }),
      },
      client,
    );
    const badge = await screen.findByRole("button", {
      name: "Raid Frames differs from your game in 1 places. Open it to bring it up to date.",
    });
    expect(badge.textContent).toBe("Differs from your game");
    fireEvent.click(badge);
    expect(navigationStore.getState()).toMatchObject({
      currentPage: "profileEditor",
      activeProfileId: UI_ID,
    });
  });
});

describe("the Saved tab's named lists", () => {
  async function savedListing(backend: MemoryBackend, userId: string) {
    const author = backend.addAccount({ email: "bob@example.com", password: "Secret123" });
    const service = backend.serviceClient();
    const made = await service
      .from("published_profiles")
      .insert({
        user_id: author,
        slug: "arena-hud",
        name: "Arena HUD",
        game_version: "_retail_",
        visibility: "public",
        tags: [],
      })
      .select("id");
    const id = (made.data as { id: string }[])[0]!.id;
    await service.from("saved_profiles").insert({ user_id: userId, profile_id: id });
    return id;
  }

  it("reaches what the player saved when they have no UI and no file of their own", async () => {
    const { backend, userId } = signedInBackend();
    await savedListing(backend, userId);
    openPage({});
    expect(await screen.findByText("No UIs yet")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Import UI" })).toBeTruthy();
    const tabs = await screen.findByRole("tablist", { name: "Show installed, saved or liked" });
    expect(
      within(tabs)
        .getAllByRole("tab")
        .map((t) => t.textContent),
    ).toEqual(["Installed0", "Saved1", "Liked0"]);
    // The tab that has something is the one shown.
    expect(await screen.findByRole("button", { name: "Open Arena HUD" })).toBeTruthy();
  });

  it("names a saved UI taken down while this PC never noted it, once, from what the backend kept", async () => {
    window.localStorage.clear();
    const { backend, userId } = signedInBackend();
    const id = await savedListing(backend, userId);
    await backend.serviceClient().from("published_profiles").delete().eq("id", id);
    openPage({});
    const tabs = await screen.findByRole("tablist", { name: "Show installed, saved or liked" });
    fireEvent.click(within(tabs).getByRole("tab", { name: /^Saved/ }));
    expect(
      await screen.findByText(
        "A UI you saved, Arena HUD, is no longer on Ondri: its author took it down, or moderation removed or hid it.",
      ),
    ).toBeTruthy();
    expect(screen.queryByText(/^Nothing saved yet/)).toBeNull();
    // told once: the backend forgets it
    await waitFor(() => expect(backend.db.rows("gone_kept_listings")).toEqual([]));
  });

  it("makes, fills, renames and deletes a list, the UIs in it staying saved", async () => {
    const { backend, userId } = signedInBackend();
    const id = await savedListing(backend, userId);
    openPage({ profiles: [profile(UI_ID, "Raid Frames")] });
    fireEvent.click(await screen.findByRole("tab", { name: /Saved/ }));
    expect(await screen.findByRole("button", { name: "Open Arena HUD" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Lists and saving" })).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "New list" }));
    const input = screen.getByRole("textbox", { name: "List name" });
    fireEvent.change(input, { target: { value: "  Raids  " } });
    fireEvent.keyDown(input, { key: "Enter" });
    // The new list is chosen, and empty.
    expect(
      await screen.findByText(
        "Nothing in this list yet. Open a saved UI and use the chevron beside Save to put it in one.",
      ),
    ).toBeTruthy();
    const list = backend.db.rows("ui_collections")[0]!;
    expect(list).toMatchObject({ user_id: userId, name: "Raids" });
    await backend
      .serviceClient()
      .from("ui_collection_items")
      .insert({ collection_id: list.id, user_id: userId, profile_id: id });

    fireEvent.click(screen.getByRole("button", { name: "Rename list" }));
    const rename = screen.getByRole("textbox", { name: "List name" });
    fireEvent.change(rename, { target: { value: "Arena" } });
    fireEvent.click(screen.getByRole("button", { name: "Save name" }));
    const chip = await screen.findByRole("button", { name: /^Arena/, pressed: true });
    expect(chip.textContent).toBe("Arena0");

    fireEvent.click(screen.getByRole("button", { name: "Delete list" }));
    const ask = screen.getByRole("group", {
      name: "Delete the list “Arena”? The UIs in it stay saved.",
    });
    fireEvent.click(within(ask).getByRole("button", { name: "Delete list" }));
    expect(await screen.findByRole("button", { name: /^All saved/, pressed: true })).toBeTruthy();
    expect(backend.db.rows("ui_collections")).toEqual([]);
    expect(backend.db.rows("saved_profiles").map((r) => r.profile_id)).toEqual([id]);
  });

  it("refuses a list name the backend refuses, saying so", async () => {
    const { backend, userId } = signedInBackend();
    await savedListing(backend, userId);
    backend.fail((r) => r.name === "ui_collections" && r.action === "insert", {
      code: "23514",
      message: "Too many lists.",
    });
    openPage({ profiles: [profile(UI_ID, "Raid Frames")] });
    fireEvent.click(await screen.findByRole("tab", { name: /Saved/ }));
    fireEvent.click(await screen.findByRole("button", { name: "New list" }));
    fireEvent.change(screen.getByRole("textbox", { name: "List name" }), {
      target: { value: "Raids" },
    });
    fireEvent.click(screen.getByRole("button", { name: "Create" }));
    await waitFor(() =>
      expect(toasts()).toEqual([["Could not create that list", "Too many lists."]]),
    );
  });
});
