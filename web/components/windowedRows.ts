import { useEffect, useState, type RefObject } from "react";

export type RowRange = { start: number; end: number };

/** The nearest ancestor that scrolls vertically, or the document's scroller. */
function scrollParent(element: HTMLElement): HTMLElement {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return (document.scrollingElement ?? document.documentElement) as HTMLElement;
}

/** The rows a list shows before it has been measured: as many as the window is tall, and one. */
const firstRows = (rowHeight: number): RowRange => ({
  start: 0,
  end: Math.ceil((window.innerHeight || 1080) / rowHeight) + 1,
});

/**
 * The rows of a list of `count` rows of `rowHeight` pixels each that its scroller shows, with
 * `overscan` rows either side so that a quick scroll does not show blank space. A list of hundreds
 * of rows then costs a page visit or a keystroke of its filter only the rows in view.
 *
 * The list is measured in the frame that first draws it, not when it is committed: a page shown in
 * answer to a click runs its effects before the browser lays it out, and a measurement there would
 * lay the new page out once for the measurement and again for the frame. Until then it shows its
 * first rows, which is right for a list that starts at the top. The window is kept without regard
 * to `count`, so that a list growing again (a filter cleared) fills the screen in its first frame.
 */
export function useVisibleRows(
  list: RefObject<HTMLElement | null>,
  count: number,
  rowHeight: number,
  overscan = 10,
): RowRange {
  const [range, setRange] = useState<RowRange>(() => firstRows(rowHeight));
  const hasRows = count > 0;
  useEffect(() => {
    const element = list.current;
    if (!element) return;
    let scroller: HTMLElement | null = null;
    const update = () => {
      if (!scroller) return;
      // Where the list's rows begin, counted from the scroller's visible top.
      const top = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
      const viewport = scroller.clientHeight || window.innerHeight;
      const start = Math.max(0, Math.floor(-top / rowHeight) - overscan);
      const end = Math.max(start, Math.ceil((viewport - top) / rowHeight) + overscan);
      setRange((prev) => (prev.start === start && prev.end === end ? prev : { start, end }));
    };
    const resize = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(update);
    // Finding the scroller reads styles, which also waits for the frame.
    const frame = requestAnimationFrame(() => {
      scroller = scrollParent(element);
      update();
      scroller.addEventListener("scroll", update, { passive: true });
      resize?.observe(scroller);
    });
    return () => {
      cancelAnimationFrame(frame);
      scroller?.removeEventListener("scroll", update);
      resize?.disconnect();
    };
    // Measured again when the list comes back after a filter that matched nothing took it away.
  }, [list, hasRows, rowHeight, overscan]);
  return { start: Math.min(range.start, count), end: Math.min(range.end, count) };
}

/** Scrolls the list's scroller so that row `index` is in view, the least distance needed. */
export function scrollRowIntoView(list: HTMLElement, index: number, rowHeight: number): void {
  const scroller = scrollParent(list);
  const top =
    list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + index * rowHeight;
  if (top < 0) scroller.scrollTop += top;
  else if (top + rowHeight > scroller.clientHeight)
    scroller.scrollTop += top + rowHeight - scroller.clientHeight;
}

/** How long a list that got shorter keeps its old room below the drawn rows: a typing pause. */
export const ROOM_SETTLE_MS = 400;

/**
 * The rows a list makes room for: its own `count`, or, while the list still runs on past the
 * rows it draws (`drawnEnd`), the longer length it last settled at.
 */
export const roomOf = (settled: number, count: number, drawnEnd: number): number =>
  count > drawnEnd ? Math.max(count, settled) : count;

/**
 * The room below a windowed list of `count` rows, for its bottom spacer. A scroller whose content
 * changes height is drawn again whole, which took a filter's keystroke on a long list longer than
 * the rows it changed. So a list that got shorter but still reaches past the rows it draws keeps
 * its height until the filter is left alone for ROOM_SETTLE_MS, and then shrinks once; a list
 * whose end is drawn shrinks at once, so no blank rows are ever seen, and a list grows at once.
 */
export function useListRoom(count: number, drawnEnd: number): number {
  const [settled, setSettled] = useState(count);
  // Grown at once, so that a filter typed again soon after it was cleared holds the whole list.
  if (count > settled) setSettled(count);
  useEffect(() => {
    if (settled === count) return;
    const timer = setTimeout(() => setSettled(count), ROOM_SETTLE_MS);
    return () => clearTimeout(timer);
  }, [settled, count]);
  return roomOf(settled, count, drawnEnd);
}
