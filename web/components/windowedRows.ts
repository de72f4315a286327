import { useLayoutEffect, useState, type RefObject } from "react";

export type RowRange = { start: number; end: number };

/** The nearest ancestor that scrolls vertically, or the document's scroller. */
function scrollParent(element: HTMLElement): HTMLElement {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return (document.scrollingElement ?? document.documentElement) as HTMLElement;
}

/**
 * The rows of a list of `count` rows of `rowHeight` pixels each that its scroller shows, with
 * `overscan` rows either side so that a quick scroll does not show blank space. A list of hundreds
 * of rows then costs a page visit or a keystroke of its filter only the rows in view.
 */
export function useVisibleRows(
  list: RefObject<HTMLElement | null>,
  count: number,
  rowHeight: number,
  overscan = 10,
): RowRange {
  const [range, setRange] = useState<RowRange>(() => ({ start: 0, end: Math.min(count, 30) }));
  useLayoutEffect(() => {
    const element = list.current;
    if (!element) return;
    const scroller = scrollParent(element);
    const update = () => {
      // Where the list's rows begin, counted from the scroller's visible top.
      const top = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
      const viewport = scroller.clientHeight || window.innerHeight;
      const start = Math.max(0, Math.min(count, Math.floor(-top / rowHeight) - overscan));
      const end = Math.max(
        start,
        Math.min(count, Math.ceil((viewport - top) / rowHeight) + overscan),
      );
      setRange((prev) => (prev.start === start && prev.end === end ? prev : { start, end }));
    };
    update();
    scroller.addEventListener("scroll", update, { passive: true });
    const resize = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(update);
    resize?.observe(scroller);
    return () => {
      scroller.removeEventListener("scroll", update);
      resize?.disconnect();
    };
  }, [list, count, rowHeight, overscan]);
  return range.end > count ? { start: Math.min(range.start, count), end: count } : range;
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
