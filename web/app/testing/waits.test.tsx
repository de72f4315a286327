import { render, screen } from "@testing-library/react";
import { useEffect, useState } from "react";
import { expect, it, vi } from "vitest";

function ShownLater({ effects }: { effects: string[] }) {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    void Promise.resolve().then(() => setShown(true));
  }, []);
  useEffect(() => {
    effects.push(shown ? "shown" : "not yet");
  }, [effects, shown]);
  return shown ? <button type="button">Go</button> : null;
}

it("ends a wait for what a render showed after that render's effects, however late its timer fires", async () => {
  // The machine stalls each time a wait arms the timer that ends it, so that the timer is due
  // before React's next task.
  const setTimer = globalThis.setTimeout;
  vi.spyOn(globalThis, "setTimeout").mockImplementation(((run: () => void, ms?: number) => {
    const timer = setTimer(run, ms);
    if (!ms) for (const until = performance.now() + 5; performance.now() < until;);
    return timer;
  }) as typeof setTimeout);
  const effects: string[] = [];
  render(<ShownLater effects={effects} />);
  await screen.findByRole("button", { name: "Go" });
  expect(effects).toEqual(["not yet", "shown"]);
});
