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
    expect(within(top).getByText("0 followers · 9 UIs")).toBeTruthy();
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
