import { vi } from "vitest";

/**
 * Lays a windowed list out as a browser would, where the test's document lays out nothing:
 * `scroller` `height` pixels tall, every row (li) `row` pixels tall in one column, and where the
 * scroller holds a section (section > h3 + ul), that section at the scroller's top with its grid
 * `heading` pixels below it; positions follow the scroller's scroll. Undone by vi.restoreAllMocks.
 */
export function layOutRows(
  scroller: HTMLElement,
  { height, row, heading = 0 }: { height: number; row: number; heading?: number },
): void {
  Object.defineProperty(scroller, "clientHeight", { value: height, configurable: true });
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    const scrolled = scroller.scrollTop;
    if (this.tagName === "LI") return new DOMRect(0, 0, 240, row);
    if (this.tagName === "SECTION") return new DOMRect(0, -scrolled, 500, 0);
    if (this.tagName === "UL" && this.parentElement?.tagName === "SECTION")
      return new DOMRect(0, heading - scrolled, 500, 0);
    return new DOMRect(0, 0, 500, height);
  });
}
