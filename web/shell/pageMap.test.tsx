import { act, render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { describe, expect, it } from "vitest";
import { loadablePage } from "./pageMap";

function shownWithFallbackCount(Page: React.ComponentType) {
  let fallbacks = 0;
  function Fallback() {
    fallbacks += 1;
    return <p>Loading…</p>;
  }
  const view = render(
    <Suspense fallback={<Fallback />}>
      <Page />
    </Suspense>,
  );
  return { view, fallbacks: () => fallbacks };
}

describe("a page in a chunk of its own", () => {
  it("commits no loading fallback once its chunk is in, and one only while it is still arriving", async () => {
    const Early = loadablePage(async () => ({ default: () => <h1>Backups</h1> }));
    expect(Early.loaded).toBe(false);
    await Early.preload();
    expect(Early.loaded).toBe(true);
    const early = shownWithFallbackCount(Early);
    expect(screen.getByRole("heading", { name: "Backups" })).toBeTruthy();
    expect(early.fallbacks()).toBe(0);
    early.view.unmount();

    let arrive: () => void = () => {};
    const arrived = new Promise<void>((resolve) => (arrive = resolve));
    const Late = loadablePage(async () => {
      await arrived;
      return { default: () => <h1>History</h1> };
    });
    const late = shownWithFallbackCount(Late);
    expect(screen.getByText("Loading…")).toBeTruthy();
    await act(async () => {
      arrive();
      await Late.preload();
    });
    expect(await screen.findByRole("heading", { name: "History" })).toBeTruthy();
    expect(late.fallbacks()).toBeGreaterThan(0);
  });

  it("asks for a chunk that failed to arrive again on the next try", async () => {
    let tries = 0;
    const Flaky = loadablePage(async () => {
      tries += 1;
      if (tries === 1) throw new Error("offline");
      return { default: () => <h1>Settings</h1> };
    });
    await expect(Flaky.preload()).rejects.toThrow("offline");
    expect(Flaky.loaded).toBe(false);
    await Flaky.preload();
    expect(Flaky.loaded).toBe(true);
    expect(tries).toBe(2);
  });
});
