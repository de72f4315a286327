import { useEffect, useRef, useState, type RefObject } from "react";

/**
 * The sizes of a scroller of sections, each a heading above a grid of equal rows, as drawn:
 * where the first section starts in the scroller's content, the gap between sections, the
 * distance from a section's top to its grid, the grid's columns, a row's height and the gap
 * between two rows.
 */
export type GridMetrics = {
  origin: number;
  sectionGap: number;
  heading: number;
  columns: number;
  row: number;
  rowGap: number;
};

/**
 * The items of one section a windowed grid draws, [start, end), and the room above and below;
 * `kept`, apart from them, the line of a row that must stay drawn while out of view (the row that
 * has the keyboard), with `gap` the height of the room between that line and the others, itself
 * drawn as a row of the grid.
 */
export type GridWindow = {
  start: number;
  end: number;
  before: number;
  after: number;
  kept?: { start: number; end: number; gap: number };
};

/** A row that stays drawn wherever the view is: item `index` of section `section`. */
export type GridPlace = { section: number; index: number };

/**
 * Which items of sections of `counts` items each the view `[top, top + height)` of their scroller
 * shows, with `overscan` pixels either side, and the line of `keep` besides. The room above and
 * below a section's drawn rows, and between the kept line and the others, keeps every row where it
 * would be were all drawn, so the scroller's height and position never change.
 */
export function gridWindows(
  counts: readonly number[],
  metrics: GridMetrics,
  view: { top: number; height: number },
  overscan: number,
  keep: GridPlace | null = null,
): GridWindow[] {
  const columns = Math.max(1, metrics.columns);
  const line = metrics.row + metrics.rowGap;
  const from = view.top - overscan;
  const to = view.top + view.height + overscan;
  let sectionTop = metrics.origin;
  return counts.map((count, section) => {
    const lines = Math.ceil(count / columns);
    const gridTop = sectionTop + metrics.heading;
    const height = lines > 0 ? lines * line - metrics.rowGap : 0;
    sectionTop = gridTop + height + metrics.sectionGap;
    let first = Math.min(lines, Math.max(0, Math.floor((from - gridTop) / line)));
    let last = Math.min(lines, Math.max(first, Math.ceil((to - gridTop) / line)));
    const held =
      keep !== null && keep.section === section && keep.index >= 0 && keep.index < count
        ? Math.floor(keep.index / columns)
        : null;
    let kept: GridWindow["kept"];
    if (held !== null) {
      if (last === first) [first, last] = [held, held + 1];
      else if (held >= first - 1 && held <= last) {
        first = Math.min(first, held);
        last = Math.max(last, held + 1);
      } else {
        const between = held < first ? first - held - 1 : held - last;
        kept = {
          start: held * columns,
          end: Math.min(count, (held + 1) * columns),
          gap: between * line - metrics.rowGap,
        };
      }
    }
    if (last === first) return { start: 0, end: 0, before: height, after: 0 };
    const drawn = {
      start: first * columns,
      end: Math.min(count, last * columns),
      before: first * line,
      after: (lines - last) * line,
    };
    if (kept === undefined || held === null) return drawn;
    if (held < first) return { ...drawn, before: held * line, kept };
    return { ...drawn, after: (lines - held - 1) * line, kept };
  });
}

/**
 * The drawn runs of a section's rows in order, top to bottom, and the room between them (0 when
 * there is one run): the kept line above or below the others.
 */
export function gridRuns(window: GridWindow): {
  runs: { start: number; end: number }[];
  gap: number;
} {
  const main = { start: window.start, end: window.end };
  const { kept } = window;
  if (kept === undefined) return { runs: [main], gap: 0 };
  const line = { start: kept.start, end: kept.end };
  return { runs: kept.start < window.start ? [line, main] : [main, line], gap: kept.gap };
}

const px = (value: string) => Number.parseFloat(value) || 0;

/** A windowed grid's drawn rows, without the room drawn above and below them. */
const ROWS = ":scope > li:not([aria-hidden])";

/**
 * The sizes of the rows drawn in `scroller`: sections of a heading and a grid
 * (section > h3 + ul > li), or the scroller itself a grid of rows (ul > li); null when no row is
 * drawn or laid out.
 */
function measure(scroller: HTMLElement): GridMetrics | null {
  const own = scroller.querySelector<HTMLElement>(ROWS);
  if (own) {
    const row = own.getBoundingClientRect().height;
    if (row <= 0) return null;
    const style = getComputedStyle(scroller);
    return {
      origin: 0,
      sectionGap: 0,
      heading: px(style.paddingTop),
      columns: Math.max(1, columnsOf(style)),
      row,
      rowGap: px(style.rowGap),
    };
  }
  const first = scroller.querySelector<HTMLElement>(":scope > section");
  // Any drawn row will do: the first section's may be scrolled out of the window.
  const item = scroller.querySelector<HTMLElement>(":scope > section > ul > li:not([aria-hidden])");
  const grid = item?.parentElement;
  const section = grid?.parentElement;
  if (!first || !item || !grid || !section) return null;
  const row = item.getBoundingClientRect().height;
  if (row <= 0) return null;
  const gridStyle = getComputedStyle(grid);
  return {
    origin:
      first.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop,
    sectionGap: px(getComputedStyle(scroller).rowGap),
    heading: grid.getBoundingClientRect().top - section.getBoundingClientRect().top,
    columns: Math.max(1, columnsOf(gridStyle)),
    row,
    rowGap: px(gridStyle.rowGap),
  };
}

const columnsOf = (style: CSSStyleDeclaration) =>
  style.gridTemplateColumns.split(" ").filter((t) => t !== "").length;

/**
 * Scrolls a scroller that is itself a windowed grid (ul > li) the least distance that shows its
 * item `index`, drawn or not.
 */
export function revealGridItem(scroller: HTMLElement, index: number): void {
  const metrics = measure(scroller);
  if (!metrics) return;
  const line = Math.floor(index / metrics.columns);
  const top = metrics.heading + line * (metrics.row + metrics.rowGap);
  if (top < scroller.scrollTop) scroller.scrollTop = top;
  else if (top + metrics.row > scroller.scrollTop + scroller.clientHeight)
    scroller.scrollTop = top + metrics.row - scroller.clientHeight;
}

const sameMetrics = (a: GridMetrics, b: GridMetrics | null) =>
  b !== null &&
  a.origin === b.origin &&
  a.sectionGap === b.sectionGap &&
  a.heading === b.heading &&
  a.columns === b.columns &&
  a.row === b.row &&
  a.rowGap === b.rowGap;

const sameWindows = (a: GridWindow[], b: GridWindow[]) =>
  a.length === b.length &&
  a.every((w, i) => w.start === b[i]!.start && w.end === b[i]!.end && w.before === b[i]!.before);

/**
 * What a windowed grid draws: its first rows until its sections have been drawn and measured,
 * the rows in view (see gridWindows) once they have, or every row where they cannot be measured
 * (nothing laid out, as in a test's document).
 */
export type GridView =
  | { kind: "first" }
  | { kind: "all" }
  | { kind: "windows"; windows: GridWindow[]; metrics: GridMetrics };

type Measured = { metrics: GridMetrics; top: number; height: number } | "unmeasurable" | null;

/**
 * The rows of each of a scroller's sections to draw (see GridView).
 *
 * Measured in the frame after the rows are first drawn, and again when the scroller is resized
 * (the grid's columns follow its width) or comes back after showing no rows. A scroll sets state
 * only when it changes the drawn rows, so scrolling costs a render only every few rows. The line of
 * `keep` stays drawn wherever the scroller is: a row that has the keyboard is never taken away
 * from under it.
 */
export function useGridWindows(
  scroller: RefObject<HTMLElement | null>,
  counts: readonly number[],
  overscan = 240,
  keep: GridPlace | null = null,
): GridView {
  const [state, setState] = useState<Measured>(null);
  const countsRef = useRef(counts);
  useEffect(() => {
    countsRef.current = counts;
  });
  const hasRows = counts.some((c) => c > 0);
  // A scroller that comes back after showing no rows is a new one, at its top: measured again.
  if (!hasRows && state !== null) setState(null);
  useEffect(() => {
    const element = scroller.current;
    if (!element || !hasRows) return;
    let last: GridMetrics | null = null;
    let drawn: GridWindow[] | null = null;
    const update = (remeasure: boolean) => {
      // Measured each time: a row's height may change once drawn (fonts, the window's size).
      const metrics = measure(element) ?? last;
      if (!metrics) {
        setState("unmeasurable");
        return;
      }
      const view = { top: element.scrollTop, height: element.clientHeight };
      // Without the kept row, which the render adds: only the view decides when to draw again.
      const next = gridWindows(countsRef.current, metrics, view, overscan);
      if (!remeasure && drawn && sameWindows(drawn, next) && sameMetrics(metrics, last)) return;
      drawn = next;
      last = metrics;
      setState({ metrics, ...view });
    };
    const onScroll = () => update(false);
    const resize =
      typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => update(true));
    const frame = requestAnimationFrame(() => {
      update(true);
      element.addEventListener("scroll", onScroll, { passive: true });
      resize?.observe(element);
    });
    return () => {
      cancelAnimationFrame(frame);
      element.removeEventListener("scroll", onScroll);
      resize?.disconnect();
    };
  }, [scroller, hasRows, overscan]);
  if (state === null) return { kind: "first" };
  if (state === "unmeasurable") return { kind: "all" };
  return {
    kind: "windows",
    windows: gridWindows(counts, state.metrics, state, overscan, keep),
    metrics: state.metrics,
  };
}
