import { act, fireEvent, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { gridRuns, gridWindows, useGridWindows, type GridMetrics } from "./windowedGrid";

// Sections 20 px of heading above their grid, 10 px apart; rows 40 px tall, 6 px apart.
const metrics = (columns: number): GridMetrics => ({
  origin: 0,
  sectionGap: 10,
  heading: 20,
  columns,
  row: 40,
  rowGap: 6,
});

/** The height of a section's grid of `count` rows. */
const total = (count: number, columns: number) => {
  const lines = Math.ceil(count / columns);
  return lines * 46 - 6;
};

describe("gridWindows", () => {
  it.each([
    {
      what: "the top of one long section, a column",
      counts: [400],
      columns: 1,
      view: { top: 0, height: 460 },
      overscan: 0,
      // Rows from y 20: lines 0..9 reach y 480.
      want: [{ start: 0, end: 10, before: 0, after: 390 * 46 }],
    },
    {
      what: "the same, three columns: whole lines only",
      counts: [400],
      columns: 3,
      view: { top: 0, height: 460 },
      overscan: 0,
      want: [{ start: 0, end: 30, before: 0, after: (134 - 10) * 46 }],
    },
    {
      what: "scrolled into the middle, with overscan either side",
      counts: [400],
      columns: 2,
      view: { top: 20 + 46 * 50, height: 460 },
      overscan: 92,
      // Lines 48..62 (two lines of overscan each side of lines 50..60).
      want: [{ start: 96, end: 124, before: 48 * 46, after: (200 - 62) * 46 }],
    },
    {
      what: "the last line of a section, cut short",
      counts: [5],
      columns: 2,
      view: { top: 0, height: 1000 },
      overscan: 0,
      want: [{ start: 0, end: 5, before: 0, after: 0 }],
    },
    {
      what: "a section above the view and one below it are drawn as room only",
      counts: [10, 10, 10],
      columns: 1,
      // Section 1 spans 20 + 10 * 46 - 6 = 474 px; section 2 starts at 484 and its rows at 504.
      view: { top: 504, height: 92 },
      overscan: 0,
      want: [
        { start: 0, end: 0, before: total(10, 1), after: 0 },
        { start: 0, end: 2, before: 0, after: 8 * 46 },
        { start: 0, end: 0, before: total(10, 1), after: 0 },
      ],
    },
    {
      what: "an empty section takes its heading's room and no rows",
      counts: [0, 3],
      columns: 1,
      view: { top: 0, height: 500 },
      overscan: 0,
      want: [
        { start: 0, end: 0, before: 0, after: 0 },
        { start: 0, end: 3, before: 0, after: 0 },
      ],
    },
  ])("$what", ({ counts, columns, view, overscan, want }) => {
    expect(gridWindows(counts, metrics(columns), view, overscan)).toEqual(want);
  });

  it.each([
    {
      what: "a kept row far above the view: its line apart, the room between as a row of the grid",
      counts: [400],
      columns: 1,
      keep: { section: 0, index: 5 },
      // Lines 50..59 in view.
      view: { top: 20 + 46 * 50, height: 460 },
      want: [
        {
          start: 50,
          end: 60,
          before: 5 * 46,
          after: 340 * 46,
          kept: { start: 5, end: 6, gap: 44 * 46 - 6 },
        },
      ],
    },
    {
      what: "a kept row far below the view, on a last line cut short: the whole line, no room below",
      counts: [400],
      columns: 3,
      keep: { section: 0, index: 399 },
      view: { top: 0, height: 460 },
      want: [
        {
          start: 0,
          end: 30,
          before: 0,
          after: 0,
          kept: { start: 399, end: 400, gap: 123 * 46 - 6 },
        },
      ],
    },
    {
      what: "a kept row in the middle of its line: the whole line, so the columns stay",
      counts: [400],
      columns: 3,
      keep: { section: 0, index: 200 },
      view: { top: 0, height: 460 },
      want: [
        {
          start: 0,
          end: 30,
          before: 0,
          after: (134 - 67) * 46,
          kept: { start: 198, end: 201, gap: 56 * 46 - 6 },
        },
      ],
    },
    {
      what: "a kept row on the line just below the view widens the drawn rows",
      counts: [400],
      columns: 1,
      keep: { section: 0, index: 10 },
      view: { top: 0, height: 460 },
      want: [{ start: 0, end: 11, before: 0, after: 389 * 46 }],
    },
    {
      what: "a kept row on the line just above the view widens the drawn rows",
      counts: [400],
      columns: 1,
      keep: { section: 0, index: 49 },
      view: { top: 20 + 46 * 50, height: 460 },
      want: [{ start: 49, end: 60, before: 49 * 46, after: 340 * 46 }],
    },
    {
      what: "a kept row in view changes nothing",
      counts: [400],
      columns: 1,
      keep: { section: 0, index: 3 },
      view: { top: 0, height: 460 },
      want: [{ start: 0, end: 10, before: 0, after: 390 * 46 }],
    },
    {
      what: "a kept row in a section out of view draws its line alone",
      counts: [10, 10, 10],
      columns: 1,
      keep: { section: 0, index: 3 },
      view: { top: 504, height: 92 },
      want: [
        { start: 3, end: 4, before: 3 * 46, after: 6 * 46 },
        { start: 0, end: 2, before: 0, after: 8 * 46 },
        { start: 0, end: 0, before: total(10, 1), after: 0 },
      ],
    },
    {
      what: "a kept row no longer in its section (a search shrank it) is left out",
      counts: [4],
      columns: 1,
      keep: { section: 0, index: 7 },
      view: { top: 0, height: 460 },
      want: [{ start: 0, end: 4, before: 0, after: 0 }],
    },
  ])("$what", ({ counts, columns, keep, view, want }) => {
    expect(gridWindows(counts, metrics(columns), view, 0, keep)).toEqual(want);
  });

  it("keeps every row where it would be were all drawn, a kept row's line too", () => {
    const counts = [7, 120, 33, 1, 240];
    const keeps = [
      null,
      { section: 1, index: 0 },
      { section: 1, index: 119 },
      { section: 4, index: 130 },
    ];
    for (const columns of [1, 2, 3, 4])
      for (const top of [0, 333, 2500, 9000])
        for (const keep of keeps) {
          const windows = gridWindows(counts, metrics(columns), { top, height: 460 }, 100, keep);
          windows.forEach((w, i) => {
            // Laid out as a grid would: padding above and below, rows and a room between them.
            const { runs, gap } = gridRuns(w);
            const tops: number[] = [];
            let y = w.before;
            runs.forEach((run, r) => {
              if (r > 0) y += 6 + gap + 6;
              for (let line = 0; line < Math.ceil((run.end - run.start) / columns); line++) {
                tops.push(y);
                y += 46;
              }
              if (run.end > run.start) y -= 6;
            });
            expect(y + w.after).toBe(total(counts[i]!, columns));
            // Every drawn line sits where it would were all drawn.
            const lines = runs.flatMap((run) =>
              Array.from(
                { length: Math.ceil((run.end - run.start) / columns) },
                (_, n) => run.start / columns + n,
              ),
            );
            expect(tops).toEqual(lines.map((line) => line * 46));
            if (keep?.section === i) expect(lines).toContain(Math.floor(keep.index / columns));
          });
        }
  });
});

/**
 * Sections of rows in a scroller 460 pixels tall, laid out as a browser would: each row 40 px
 * tall in a grid of two columns 6 px apart, 20 px below its section's top, the sections 10 px apart.
 */
function Sections({ counts, laidOut }: { counts: number[]; laidOut: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  const view = useGridWindows(ref, counts);
  return (
    <div ref={ref} data-testid="scroller">
      {counts.map((count, i) => {
        const drawn = view.kind === "windows" ? view.windows[i]! : undefined;
        const end = view.kind === "first" ? Math.min(count, 4) : count;
        const items = Array.from({ length: count }, (_, n) => n).slice(
          drawn?.start ?? 0,
          drawn?.end ?? end,
        );
        return (
          <section key={i} data-top={laidOut ? sectionTop(counts, i) : 0}>
            <h3>{`Section ${i}`}</h3>
            <ul
              style={{
                gridTemplateColumns: "240px 240px",
                rowGap: "6px",
                paddingTop: drawn?.before,
                paddingBottom: drawn?.after,
              }}
            >
              {items.map((n) => (
                <li key={n}>{`${i}:${n}`}</li>
              ))}
            </ul>
          </section>
        );
      })}
    </div>
  );
}

const sectionTop = (counts: number[], i: number) =>
  counts.slice(0, i).reduce((top, count) => top + 20 + total(count, 2) + 10, 0);

/** Lays the sections out: rectangles from their data-top, less the scroller's scroll. */
function layOut(scroller: HTMLElement, laidOut: boolean) {
  Object.defineProperty(scroller, "clientHeight", { value: 460 });
  scroller.style.rowGap = "10px";
  scroller.getBoundingClientRect = () => new DOMRect(0, 0, 500, 460);
  for (const section of scroller.querySelectorAll<HTMLElement>("section")) {
    const top = () => Number(section.dataset.top) - scroller.scrollTop;
    section.getBoundingClientRect = () => new DOMRect(0, top(), 500, 0);
    const grid = section.querySelector("ul")!;
    grid.getBoundingClientRect = () => new DOMRect(0, top() + 20, 500, 0);
    for (const item of grid.querySelectorAll("li"))
      item.getBoundingClientRect = () => new DOMRect(0, 0, 240, laidOut ? 40 : 0);
  }
}

const nextFrame = () =>
  act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

const drawn = (scroller: HTMLElement) =>
  [...scroller.querySelectorAll("li")].map((li) => li.textContent);

afterEach(() => {
  document.body.innerHTML = "";
});

describe("useGridWindows", () => {
  it("draws the first rows, then once measured only the rows in view and below, then those scrolled to", async () => {
    const counts = [400];
    const { getByTestId } = render(<Sections counts={counts} laidOut />);
    const scroller = getByTestId("scroller");
    expect(drawn(scroller)).toEqual(["0:0", "0:1", "0:2", "0:3"]);
    layOut(scroller, true);
    await nextFrame();
    // Lines 0..14: the view's 460 px and 240 px of overscan, less the heading's 20.
    expect(drawn(scroller)).toHaveLength(30);
    expect(scroller.querySelector("ul")!.style.paddingBottom).toBe(`${(200 - 15) * 46}px`);
    scroller.scrollTop = 100 * 46;
    layOut(scroller, true);
    fireEvent.scroll(scroller);
    // From line 94 (240 px above the view, less the heading) to line 115.
    const rows = drawn(scroller);
    expect(rows[0]).toBe("0:188");
    expect(rows.at(-1)).toBe("0:229");
    expect(scroller.querySelector("ul")!.style.paddingTop).toBe(`${94 * 46}px`);
  });

  it("draws every row where nothing is laid out", async () => {
    const { getByTestId } = render(<Sections counts={[50, 50]} laidOut={false} />);
    const scroller = getByTestId("scroller");
    layOut(scroller, false);
    await nextFrame();
    expect(drawn(scroller)).toHaveLength(100);
  });
});
