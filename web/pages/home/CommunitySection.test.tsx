import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installBackendClient } from "../../app/backend";
import { initialNavigation, navigationStore } from "../../app/navigation";
import {
  quietClient,
  signOutBackend,
  signedInBackend,
  withSession,
} from "../../app/testing/backups";
import { CommunitySection } from "./CommunitySection";

afterEach(() => {
  cleanup();
  signOutBackend();
});

const show = () => render(<CommunitySection />, { wrapper: withSession(quietClient()) });

describe("Home's community section", () => {
  it("is not there without a backend", () => {
    installBackendClient(null);
    const { container } = show();
    expect(container.innerHTML).toBe("");
  });

  it("shows the 4 newest and leads to Explore and to a listing", async () => {
    const { backend } = signedInBackend();
    const author = backend.addAccount({ email: "bob@example.com", password: "Secret123" });
    for (let i = 1; i <= 5; i++) {
      await backend
        .serviceClient()
        .from("published_profiles")
        .insert({
          user_id: author,
          slug: `ui-${i}`,
          name: `UI ${i}`,
          game_version: "_retail_",
          visibility: "public",
          published_at: `2026-01-0${i}T00:00:00Z`,
        });
    }
    navigationStore.setState({ ...initialNavigation });
    show();
    const cards = await screen.findAllByRole("button", { name: /^Open UI \d$/ });
    expect(cards.map((c) => c.getAttribute("aria-label"))).toEqual([
      "Open UI 5",
      "Open UI 4",
      "Open UI 3",
      "Open UI 2",
    ]);
    fireEvent.click(cards[0]!);
    expect(navigationStore.getState().activeExploreSlug).toBe("ui-5");
    fireEvent.click(screen.getByRole("button", { name: "Browse all" }));
    expect(navigationStore.getState().currentPage).toBe("explore");
  });

  it("says when nothing is published", async () => {
    signedInBackend();
    show();
    expect(await screen.findByText(/Nothing published yet/)).toBeTruthy();
  });
});
