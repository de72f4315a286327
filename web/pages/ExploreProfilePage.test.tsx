import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBackendClient } from "../app/backend";
import type { MemoryBackend } from "../app/backend/memory";
import type { ExportEntry, PackageDownloadJob } from "../app/commands";
import { initialNavigation, navigationStore } from "../app/navigation";
import { notificationStore } from "../app/notifications";
import { quietClient, signOutBackend, signedInBackend, withSession } from "../app/testing/backups";
import { installFakeShell, type Handler } from "../app/testing/fakeShell";
import { installedAddon, RETAIL, storeHandlers } from "../app/testing/pages";
import { queryKeys } from "../app/queryKeys";
import { ScreenshotCarousel } from "../components/ScreenshotCarousel";
import { writeIdentityCache } from "../app/addons/addonIdentity";
import { DOWNLOAD_CANCELLED, runInstall, type InstallProgress } from "../hooks/useListingInstall";
import ExploreProfilePage from "./ExploreProfilePage";
import ProfilesPage from "./ProfilesPage";
import { sendListingReport } from "./listing/ReportListingForm";

let shell: ReturnType<typeof installFakeShell> | null = null;
beforeEach(() => notificationStore.setState({ notifications: [] }));
afterEach(() => {
  // The session's start may still be running: unmount before its backend goes.
  cleanup();
  shell?.remove();
  shell = null;
  vi.useRealTimers();
  signOutBackend();
});

const LIBRARY_ID = "7a000000-0000-4000-8000-000000000001";

const LINK = {
  url: "https://files.example/package.ondri?token=1",
  expiresInSeconds: 300,
  profileName: "Raid Frames",
  slug: "raid-frames",
  version: "1.2.0",
  sizeBytes: 2048,
  sha256: null,
};

const job = (more: Partial<PackageDownloadJob> = {}): PackageDownloadJob => ({
  jobId: "dl-1",
  gamePath: RETAIL,
  state: "running",
  progressPercent: 10,
  startedAtUnix: "1700000000",
  finishedAtUnix: null,
  errorMessage: null,
  fileName: "Raid Frames.ondri",
  processedBytes: "0",
  totalBytes: "0",
  result: null,
  ...more,
});

const exportEntry = (more: Partial<ExportEntry>): ExportEntry => ({
  exportPath: `${RETAIL}/Ondri/Exports/Raid Frames.ondri`,
  fileName: "Raid Frames.ondri",
  createdAtUnix: "1700000000",
  sizeBytes: 2048,
  profileName: "Raid Frames",
  description: null,
  profileId: LIBRARY_ID,
  version: "1.2.0",
  summary: null,
  tags: [],
  changelog: null,
  screenshotCount: 0,
  gameVersionLabel: null,
  addonDirectories: null,
  savedVariablesFiles: null,
  isSharedUi: true,
  shareProfileKey: null,
  ...more,
});

async function seed(backend: MemoryBackend, more: Record<string, unknown> = {}, release = true) {
  const service = backend.serviceClient();
  const author = backend.addAccount({ email: "bob@example.com", password: "Secret123" });
  await service.from("user_profiles").insert({ user_id: author, display_name: "Bob" });
  const { data, error } = await service
    .from("published_profiles")
    .insert({
      user_id: author,
      library_id: LIBRARY_ID,
      slug: "raid-frames",
      name: "Raid Frames",
      summary: "Clean raid frames",
      game_version: "_retail_",
      visibility: "public",
      tags: ["Warrior", "Raiding"],
      like_count: 1234,
      ...more,
    })
    .select("id");
  if (error) throw new Error(error.message);
  const id = (data as { id: string }[])[0]!.id;
  if (release) {
    const { data: r, error: failed } = await service
      .from("profile_versions")
      .insert({
        profile_id: id,
        user_id: author,
        version: "1.2.0",
        changelog: "Fixed the pet frames",
        package_path: `${author}/raid.ondri`,
        package_sha256: "a".repeat(64),
        addon_count: 3,
        settings_count: 5,
      })
      .select("id");
    if (failed) throw new Error(failed.message);
    await service
      .from("published_profiles")
      .update({ current_version_id: (r as { id: string }[])[0]!.id })
      .eq("id", id);
  }
  backend.setFunction("download-profile", () => ({ status: 200, body: LINK }));
  return id;
}

function openPage(
  handlers: Record<string, Handler> = {},
  gamePaths = [RETAIL],
  client = quietClient(),
) {
  shell = installFakeShell({
    ...storeHandlers(gamePaths),
    list_wow_exports: () => [],
    list_wow_export_jobs: () => [],
    ...handlers,
  });
  navigationStore.setState({
    ...initialNavigation,
    currentPage: "exploreProfile",
    activeExploreSlug: "Raid-Frames ",
  });
  return render(<ExploreProfilePage />, { wrapper: withSession(client) });
}

const toasts = () =>
  notificationStore.getState().notifications.map((n) => [n.title, n.description]);

describe("a listing's page", () => {
  it.each<[string, string | null, string]>([
    ["no link name", null, "No UI was selected."],
    [
      "nothing at the address",
      "nobody-here",
      "No UI is published at that address. It may have been taken down, or the link may be wrong.",
    ],
  ])("with %s says so and leads back to Explore", async (_, slug, text) => {
    signedInBackend();
    navigationStore.setState({ ...initialNavigation, activeExploreSlug: slug });
    render(<ExploreProfilePage />, { wrapper: withSession(quietClient()) });
    expect(await screen.findByText(text)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Back to Explore" }));
    expect(navigationStore.getState().currentPage).toBe("explore");
  });

  it("shows the listing with its release, tags in vocabulary order and compact likes", async () => {
    const { backend } = signedInBackend();
    await seed(backend);
    openPage();
    expect(await screen.findByRole("heading", { name: /Raid Frames/ })).toBeTruthy();
    await screen.findByText("Fixed the pet frames");
    expect(document.title).toBe("Raid Frames | Ondri");
    const tags = [...document.querySelectorAll(".listing-head .tag-chip")].map(
      (t) => t.textContent,
    );
    expect(tags).toEqual(["Raiding", "Warrior"]);
    expect(screen.getByRole("button", { name: "Like this UI" }).textContent).toBe("1.2k");
  });

  it("hands an already downloaded package to the import wizard without downloading", async () => {
    const { backend } = signedInBackend();
    await seed(backend);
    const calls: string[] = [];
    openPage({
      list_wow_exports: () => [exportEntry({ version: " 1.2.0 " })],
      start_package_download: () => {
        calls.push("download");
        return job();
      },
    });
    await screen.findByText("Fixed the pet frames");
    await waitFor(() => {
      const button = screen.getByRole<HTMLButtonElement>("button", { name: "Install UI" });
      expect(button.disabled).toBe(false);
    });
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    fireEvent.click(screen.getByRole("button", { name: "Install UI" }));
    const nav = navigationStore.getState();
    expect(calls).toEqual([]);
    expect(nav.currentPage).toBe("importUi");
    expect(nav.pendingImportPath).toBe(`${RETAIL}/Ondri/Exports/Raid Frames.ondri`);
    expect(nav.pendingImportListing).toMatchObject({
      libraryId: LIBRARY_ID,
      slug: "raid-frames",
      version: "1.2.0",
    });
    expect(toasts()[0]![0]).toBe("You already have this package");
  });

  it("downloads, then hands the package over; a listing without library id hands no listing", async () => {
    const { backend } = signedInBackend();
    await seed(backend, { library_id: null });
    const done = job({
      state: "completed",
      progressPercent: 100,
      result: {
        packagePath: "/dl/Raid.ondri",
        fileName: "Raid.ondri",
        sizeBytes: "2048",
        sha256: "",
      },
    });
    let listed = 0;
    openPage({
      start_package_download: () => job(),
      list_package_download_jobs: () => [done],
      list_wow_exports: () => {
        listed += 1;
        return [];
      },
    });
    await screen.findByText("Fixed the pet frames");
    await waitFor(() => expect(listed).toBe(1));
    fireEvent.click(screen.getByRole("button", { name: "Install UI" }));
    await waitFor(() => expect(navigationStore.getState().currentPage).toBe("importUi"));
    // The downloaded file is read into the exports list at once, not half a minute later.
    await waitFor(() => expect(listed).toBe(2));
    expect(navigationStore.getState().pendingImportPath).toBe("/dl/Raid.ondri");
    expect(navigationStore.getState().pendingImportListing).toBeNull();
    expect(toasts()).toContainEqual([
      "Package downloaded",
      "Raid.ondri (2.0 KB) is ready. Review what it will change, then import it — a backup is taken first.",
    ]);
  });

  it("stops a running download with Stop and hands nothing over", async () => {
    const { backend } = signedInBackend();
    await seed(backend);
    let state: PackageDownloadJob = job();
    openPage({
      start_package_download: () => state,
      list_package_download_jobs: () => [state],
      cancel_package_download_job: () => {
        state = job({ state: "cancelled" });
        return state;
      },
    });
    await screen.findByText("Fixed the pet frames");
    fireEvent.click(screen.getByRole("button", { name: "Install UI" }));
    expect(await screen.findByText("Downloading Raid Frames")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await waitFor(() =>
      expect(toasts()).toContainEqual(["Could not install this UI", DOWNLOAD_CANCELLED]),
    );
    expect(navigationStore.getState().currentPage).toBe("exploreProfile");
    expect(screen.queryByText("Downloading Raid Frames")).toBeNull();
  });

  it("without releases disables Install and says so under Releases", async () => {
    const { backend } = signedInBackend();
    await seed(backend, {}, false);
    openPage();
    await screen.findByText("The author did not write a description for this UI.");
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Install UI" }).disabled).toBe(
      true,
    );
    fireEvent.click(screen.getByRole("tab", { name: "Releases" }));
    expect(screen.getByText("This UI has no releases yet.")).toBeTruthy();
  });

  it("a link-only listing has no like and its link says it is the only way in", async () => {
    const { backend } = signedInBackend();
    await seed(backend, { visibility: "unlisted" });
    const written: string[] = [];
    // Defined, not assigned: a user-event session may have put a clipboard getter there.
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: (text: string) => Promise.resolve(void written.push(text)) },
    });
    openPage();
    await screen.findByText("Fixed the pet frames");
    expect(screen.queryByRole("button", { name: "Like this UI" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Copy a link to this UI" }));
    await waitFor(() =>
      expect(toasts()).toContainEqual([
        "Link copied",
        "Raid Frames is link-only, so this link is the only way to reach it.",
      ]),
    );
    expect(written[0]).toMatch(/\/p\/raid-frames$/);
  });

  it("signed out, a link-only listing shows its release and installs through its link name", async () => {
    const { backend } = signedInBackend();
    await seed(backend, { visibility: "unlisted" });
    signOutBackend();
    installBackendClient(backend.client());
    const asked: unknown[] = [];
    backend.setFunction("download-profile", (body) => {
      asked.push(body);
      return { status: 200, body: LINK };
    });
    const done = job({
      state: "completed",
      progressPercent: 100,
      result: {
        packagePath: "/dl/Raid.ondri",
        fileName: "Raid.ondri",
        sizeBytes: "2048",
        sha256: "",
      },
    });
    openPage({ start_package_download: () => job(), list_package_download_jobs: () => [done] });
    expect(await screen.findByText("Fixed the pet frames")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Install UI" }));
    await waitFor(() => expect(navigationStore.getState().currentPage).toBe("importUi"));
    expect(asked).toEqual([expect.objectContaining({ slug: "raid-frames" })]);
  });

  it("likes a public listing, and the Liked list of My UIs reads it again", async () => {
    const { backend, userId } = signedInBackend();
    const id = await seed(backend);
    const client = quietClient();
    // My UIs read the liked listings before this like.
    client.setQueryData(queryKeys.likedListings(), []);
    openPage({}, [RETAIL], client);
    fireEvent.click(await screen.findByRole("button", { name: "Like this UI" }));
    const liked = await screen.findByRole("button", { name: "Remove your like" });
    expect(liked.getAttribute("aria-pressed")).toBe("true");
    expect(backend.db.rows("profile_likes")).toMatchObject([{ profile_id: id, user_id: userId }]);
    await waitFor(() =>
      expect(
        (client.getQueryData(queryKeys.likedListings()) as { id: string }[]).map((l) => l.id),
      ).toEqual([id]),
    );
  });

  it("names a listing liked and saved on its page that is taken down before My UIs ever showed it", async () => {
    window.localStorage.clear();
    const { backend } = signedInBackend();
    const id = await seed(backend);
    // the program's cache, where what was read stays fresh for a while
    const client = quietClient();
    client.setDefaultOptions({
      queries: { ...client.getDefaultOptions().queries, staleTime: 30_000 },
    });
    openPage({}, [RETAIL], client);
    fireEvent.click(await screen.findByRole("button", { name: "Like this UI" }));
    await screen.findByRole("button", { name: "Remove your like" });
    fireEvent.click(await screen.findByRole("button", { name: "Save this UI" }));
    await screen.findByRole("button", { name: "Remove from your saved UIs" });
    cleanup();

    // The author takes it down; the player, with no UI of their own, opens My UIs.
    await backend.serviceClient().from("published_profiles").delete().eq("id", id);
    navigationStore.setState({ ...initialNavigation, currentPage: "profiles" });
    render(<ProfilesPage />, { wrapper: withSession(client) });
    expect(await screen.findByText("No UIs yet")).toBeTruthy();
    const tabs = await screen.findByRole("tablist", { name: "Show installed, saved or liked" });
    for (const [tab, kind, rest] of [
      ["Saved", "saved", /^No other UI you saved is left/],
      ["Liked", "liked", /^No other UI you liked is left/],
    ] as const) {
      fireEvent.click(within(tabs).getByRole("tab", { name: new RegExp(`^${tab}`) }));
      expect(
        await screen.findByText(
          `A UI you ${kind}, Raid Frames, is no longer on Ondri: its author took it down, or moderation removed or hid it.`,
        ),
      ).toBeTruthy();
      expect(screen.getByText(rest)).toBeTruthy();
      expect(screen.queryByText(/^Nothing (saved|liked) yet/)).toBeNull();
    }
    window.localStorage.clear();
  });

  it("signed out: liking asks to sign in and the report form only explains", async () => {
    const { backend } = signedInBackend();
    await seed(backend);
    signOutBackend();
    installBackendClient(backend.client());
    openPage();
    await screen.findByText("Fixed the pet frames");
    fireEvent.click(screen.getByRole("button", { name: "Like this UI" }));
    expect(toasts()).toContainEqual([
      "Sign in to like a UI",
      "A like belongs to an account, so it needs one.",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Report this UI" }));
    const form = screen.getByRole("region", { name: "Report Raid Frames" });
    expect(within(form).getByText(/Sign in to report a UI/)).toBeTruthy();
    expect(within(form).queryByRole("button", { name: "Send report" })).toBeNull();
  });

  it("sends a report with the text trimmed and cut to 2,000 characters", async () => {
    const { backend, userId } = signedInBackend();
    const id = await seed(backend);
    await sendListingReport(id, userId, "broken", `  ${"x".repeat(2100)}  `);
    const row = backend.db.rows("profile_reports")[0]!;
    expect(row).toMatchObject({ profile_id: id, reporter_id: userId, reason: "broken" });
    expect(String(row.details)).toHaveLength(2000);
    await expect(sendListingReport(" ", userId, "spam", "")).rejects.toThrow(
      "A report needs a UI and somebody making it.",
    );
  });
});

describe("the install mutation", () => {
  it("polls the job every 500 ms with its progress, and fails when the job vanishes", async () => {
    vi.useFakeTimers();
    const { backend } = signedInBackend();
    backend.setFunction("download-profile", () => ({ status: 200, body: LINK }));
    const answers = [[job({ progressPercent: 40 })], []];
    shell = installFakeShell({
      start_package_download: () => job({ progressPercent: 0 }),
      list_package_download_jobs: () => answers.shift() ?? [],
    });
    const seen: InstallProgress[] = [];
    const run = runInstall(
      {
        profileId: "l1",
        versionId: null,
        slug: "raid",
        profileName: "Raid",
        version: "1",
        gamePath: RETAIL,
      },
      (p) => seen.push(p),
    );
    const failed = expect(run).rejects.toThrow("The download stopped without saying why.");
    await vi.advanceTimersByTimeAsync(499);
    expect(seen.map((p) => p.percent)).toEqual([0, 0]);
    await vi.advanceTimersByTimeAsync(1);
    expect(seen.map((p) => [p.percent, p.label])).toEqual([
      [0, "Asking for a download link..."],
      [0, "Downloading Raid"],
      [40, "Downloading Raid"],
    ]);
    expect(seen[0]!.cancel).toBeNull();
    await vi.advanceTimersByTimeAsync(500);
    await failed;
  });

  it.each<[Partial<PackageDownloadJob>, string]>([
    [{ state: "failed", errorMessage: "Disk full" }, "Disk full"],
    [{ state: "failed", errorMessage: null }, "Downloading the package failed."],
    [{ state: "completed", result: null }, "Downloading the package failed."],
  ])("a job ending %j fails with %j", async (end, message) => {
    const { backend } = signedInBackend();
    backend.setFunction("download-profile", () => ({ status: 200, body: LINK }));
    shell = installFakeShell({ start_package_download: () => job(end) });
    await expect(
      runInstall(
        {
          profileId: "l1",
          versionId: null,
          slug: "raid",
          profileName: "Raid",
          version: "1",
          gamePath: RETAIL,
        },
        () => undefined,
      ),
    ).rejects.toThrow(message);
  });
});

describe("the screenshot viewer", () => {
  it("wraps with the arrow keys, closes on Escape and gives the focus back", () => {
    const onClose = vi.fn();
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    const view = render(
      <ScreenshotCarousel
        title="Raid"
        screenshots={["a.png", "b.png", "c.png"]}
        onClose={onClose}
      />,
    );
    const dialog = screen.getByRole("dialog", { name: "Screenshots of Raid" });
    expect(document.activeElement).toBe(dialog);
    const shown = () =>
      screen.getByRole("img", { name: /^Screenshot \d of Raid$/ }).getAttribute("alt");
    expect(screen.getByText("1 / 3")).toBeTruthy();
    for (const expected of [
      "Screenshot 2 of Raid",
      "Screenshot 3 of Raid",
      "Screenshot 1 of Raid",
    ]) {
      fireEvent.keyDown(dialog, { key: "ArrowRight" });
      expect(shown()).toBe(expected);
    }
    fireEvent.keyDown(dialog, { key: "ArrowLeft" });
    expect(shown()).toBe("Screenshot 3 of Raid");
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(onClose).toHaveBeenCalledOnce();
    view.unmount();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it("with one picture ignores the arrows and shows no counter; past the end shows the last", () => {
    render(
      <ScreenshotCarousel
        title="One"
        screenshots={["a.png"]}
        initialIndex={4}
        onClose={() => undefined}
      />,
    );
    const dialog = screen.getByRole("dialog");
    fireEvent.keyDown(dialog, { key: "ArrowRight" });
    expect(screen.getByRole("img", { name: "Screenshot 1 of One" })).toBeTruthy();
    expect(screen.queryByText(/\d+ \/ \d+/)).toBeNull();
  });

  it("names the release's AddOns with their identities and icons, the installed one's first", async () => {
    const { backend } = signedInBackend();
    const id = await seed(backend);
    const shared = (folder: string, more: Record<string, unknown> = {}) => ({
      folder,
      name: folder,
      provider: "curseforge",
      projectId: "",
      version: "1.0",
      ...more,
    });
    await backend
      .serviceClient()
      .from("profile_versions")
      .update({
        shared_addons: [
          shared("Details", { projectId: "61284" }),
          shared("WeakAuras", { iconUrl: "https://media.forgecdn.net/avatars/weak.png" }),
        ],
      })
      .eq("profile_id", id);
    writeIdentityCache(RETAIL, {
      details: {
        directoryName: "Details",
        projectId: 61284,
        name: "Details! Damage Meter",
        websiteUrl: null,
        iconUrl: "https://media.forgecdn.net/avatars/details.png",
        categories: [],
      },
    });
    const client = quietClient();
    client.setQueryData(queryKeys.wowAddonScan(RETAIL), [installedAddon("Details")]);
    openPage(
      {
        load_addon_icons: (args) =>
          (args.iconUrls as string[]).map((iconUrl) => ({
            iconUrl,
            src: `data:image/png;base64,${btoa(iconUrl.split("/").pop()!)}`,
          })),
      },
      [RETAIL],
      client,
    );
    fireEvent.click(await screen.findByRole("tab", { name: /AddOns/ }));
    expect(await screen.findByText("1 of 2 already installed")).toBeTruthy();
    await waitFor(() => {
      const sources = [...document.querySelectorAll(".referenced-table img")].map((i) =>
        atob(i.getAttribute("src")!.split(",")[1]!),
      );
      expect(sources).toEqual(["details.png", "weak.png"]);
    });
  });
});
