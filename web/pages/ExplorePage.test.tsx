import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBackendClient } from "../app/backend";
import type { MemoryBackend } from "../app/backend/memory";
import { initialNavigation, navigationStore } from "../app/navigation";
import { quietClient, signOutBackend, signedInBackend, withSession } from "../app/testing/backups";
import ExplorePage from "./ExplorePage";

beforeEach(() => navigationStore.setState({ ...initialNavigation }));
afterEach(() => {
  cleanup();
  signOutBackend();
});

async function publish(
  backend: MemoryBackend,
  n: number,
  more: (i: number) => object = () => ({}),
) {
  const author = backend.addAccount({ email: "bob@example.com", password: "Secret123" });
  await backend
    .serviceClient()
    .from("user_profiles")
    .insert({ user_id: author, display_name: "Bob" });
  for (let i = 1; i <= n; i++) {
    const { error } = await backend
      .serviceClient()
      .from("published_profiles")
      .insert({
        user_id: author,
        slug: `ui-${i}`,
        name: `UI ${i}`,
        game_version: "_retail_",
        visibility: "public",
        download_count: 100 - i,
        ...more(i),
      });
    if (error) throw new Error(error.message);
  }
  return author;
}

const renderExplore = () => render(<ExplorePage />, { wrapper: withSession(quietClient()) });

describe("the Explore page", () => {
  it("says it needs the backend when none is configured", () => {
    installBackendClient(null);
    renderExplore();
    expect(screen.getByText(/Explore needs the Ondri backend/)).toBeTruthy();
  });

  it("offline, says the connection is lost in the player's words and offers to try again", async () => {
    const { backend } = signedInBackend();
    backend.fail(() => true, { message: "TypeError: Load failed" });
    renderExplore();
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toMatch(/^The connection to the internet was lost/);
    // WebKit's own words stay behind Details, not in the sentence.
    expect(within(alert).getByText("Details")).toBeTruthy();
    expect(within(alert).getByText("TypeError: Load failed")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
  });

  it("invites the first publication when nothing is published", async () => {
    signedInBackend();
    renderExplore();
    expect(await screen.findByText("Nobody has published a UI yet")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Open My UIs" }));
    expect(navigationStore.getState().currentPage).toBe("profiles");
  });

  it("ranks the most downloaded, names the top creators and opens a card by its link name", async () => {
    const { backend } = signedInBackend();
    await publish(backend, 9, (i) => ({ tags: i <= 4 ? ["Raiding"] : [] }));
    renderExplore();
    const trending = await screen.findByRole("region", { name: "Trending UIs" });
    const cards = within(trending).getAllByRole("button", { name: /^Open UI \d by Bob$/ });
    expect(cards.map((c) => c.getAttribute("aria-label"))).toEqual(
      [1, 2, 3, 4, 5, 6, 7].map((i) => `Open UI ${i} by Bob`),
    );
    expect(within(cards[0]!).getByText("#1")).toBeTruthy();
    const top = screen.getByRole("complementary", { name: "Top creators" });
    expect(await within(top).findByText("0 followers · 9 UIs")).toBeTruthy();
    // Nine listings: the per-category section shows Raiding (4 of them), nothing for the others.
    expect(await screen.findByRole("region", { name: "Raiding UIs" })).toBeTruthy();
    expect(screen.queryByRole("region", { name: "PvP UIs" })).toBeNull();
    const newest = screen.getByRole("region", { name: "Newest UIs" });
    expect(within(newest).getAllByRole("button", { name: /^Open/ })).toHaveLength(2);
    fireEvent.click(cards[1]!);
    expect(navigationStore.getState()).toMatchObject({
      currentPage: "exploreProfile",
      activeExploreSlug: "ui-2",
    });
  });

  it("counts a creator's public UIs past the loaded page, and ranks over all of them", async () => {
    const { backend } = signedInBackend();
    // 30 public by Bob, with one link-only and one hidden beside them, all past one page of 24
    await publish(backend, 32, (i) =>
      i === 31 ? { visibility: "unlisted" } : i === 32 ? { moderation_state: "hidden" } : {},
    );
    // Carol's two are downloaded too little to be on the trending page, but in all 2100 times
    const carol = backend.addAccount({ email: "carol@example.com", password: "Secret123" });
    await backend
      .serviceClient()
      .from("user_profiles")
      .insert({ user_id: carol, display_name: "Carol" });
    for (const i of [1, 2])
      await backend
        .serviceClient()
        .from("published_profiles")
        .insert({
          user_id: carol,
          slug: `carol-${i}`,
          name: `Carol ${i}`,
          game_version: "_retail_",
          visibility: "public",
          download_count: i === 1 ? 2000 : 100,
        });
    renderExplore();
    const top = await screen.findByRole("complementary", { name: "Top creators" });
    expect(await within(top).findByText("0 followers · 30 UIs")).toBeTruthy();
    expect(within(top).getByText("Ranked by the downloads of all their public UIs.")).toBeTruthy();
    const names = within(top)
      .getAllByRole("button", { name: /^(Bob|Carol)/ })
      .map((b) => b.textContent);
    // Bob's 30 were downloaded 2535 times, Carol's 2 2100 times
    expect(names).toEqual(["BBob0 followers · 30 UIs", "CCarol0 followers · 2 UIs"]);
  });

  it("on a backend that cannot count creators, says the ranking is of the page and counts no UIs", async () => {
    const { backend } = signedInBackend();
    await publish(backend, 3);
    backend.fail((r) => r.name === "top_creators", {
      code: "PGRST202",
      message: "Could not find the function public.top_creators in the schema cache",
    });
    renderExplore();
    const top = await screen.findByRole("complementary", { name: "Top creators" });
    expect(await within(top).findByText("0 followers")).toBeTruthy();
    expect(within(top).getByText("Ranked by the downloads of their UIs shown here.")).toBeTruthy();
  });

  it("shows results for a search, and an empty result with a way out", async () => {
    const { backend } = signedInBackend();
    await publish(backend, 3);
    renderExplore();
    await screen.findByRole("region", { name: "Trending UIs" });
    const search = screen.getByRole("searchbox", { name: "Search UIs, authors or tags..." });
    fireEvent.change(search, { target: { value: "UI 2" } });
    expect(await screen.findByText("1 UI matches your filters")).toBeTruthy();
    fireEvent.change(search, { target: { value: "nothing like it" } });
    expect(await screen.findByText("No UI matches these filters")).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: "Clear filters" }).at(-1)!);
    expect(await screen.findByRole("region", { name: "Trending UIs" })).toBeTruthy();
  });

  it("counts every match of a tile, shows more on asking, and finds a word by its start", async () => {
    const { backend } = signedInBackend();
    await publish(backend, 30, (i) => ({
      tags: ["Raiding"],
      ...(i === 5 ? { name: "Frostfire Frames" } : {}),
    }));
    renderExplore();
    await screen.findByRole("region", { name: "Trending UIs" });
    const tiles = screen.getByRole("group", { name: "Content" });
    fireEvent.click(within(tiles).getByRole("button", { name: "Raiding" }));
    expect(await screen.findByText("30 UIs match your filters")).toBeTruthy();
    const results = () => screen.getByRole("region", { name: "Results" });
    const cards = () => within(results()).getAllByRole("button", { name: /^Open .* by Bob$/ });
    expect(cards()).toHaveLength(24);
    fireEvent.click(within(results()).getByRole("button", { name: "Show more" }));
    await waitFor(() => expect(cards()).toHaveLength(30));
    expect(within(results()).queryByRole("button", { name: "Show more" })).toBeNull();

    const search = screen.getByRole("searchbox", { name: "Search UIs, authors or tags..." });
    fireEvent.change(search, { target: { value: "fro" } });
    expect(await screen.findByText("1 UI matches your filters")).toBeTruthy();
    expect(cards().map((c) => c.getAttribute("aria-label"))).toEqual([
      "Open Frostfire Frames by Bob",
    ]);
  });

  it("drops the later classes and a chosen Monk filter for the original game", async () => {
    signedInBackend();
    renderExplore();
    const classes = screen.getByRole<HTMLSelectElement>("combobox", { name: "Filter by class" });
    fireEvent.change(classes, { target: { value: "Monk" } });
    expect(
      screen.getByText("Showing Monk UIs and the ones that work for every class."),
    ).toBeTruthy();
    fireEvent.change(screen.getByRole("combobox", { name: "Filter by game version" }), {
      target: { value: "_classic_era_" },
    });
    expect(classes.value).toBe("");
    const offered = [...classes.options].map((o) => o.textContent);
    expect(offered).not.toContain("Monk");
    expect(offered).not.toContain("Death Knight");
    expect(offered).toContain("Warrior");
    expect(screen.queryByRole("button", { name: "Mythic+" })).toBeNull();
  });
});
