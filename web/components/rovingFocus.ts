import { useLayoutEffect, useRef, useState, type FocusEvent, type KeyboardEvent } from "react";

const ITEMS = "input:not([disabled]), button:not([disabled])";

function items(list: HTMLElement | null): HTMLElement[] {
  return list ? [...list.querySelectorAll<HTMLElement>(ITEMS)] : [];
}

/**
 * The row a list's key moves to from row `at` of rows 0 to `last`: the arrow keys one row, Home
 * and End the ends, PageUp and PageDown `page` rows when the list pages (0: it does not); null for
 * any other key.
 */
export function rowForKey(key: string, at: number, last: number, page = 0): number | null {
  switch (key) {
    case "ArrowDown":
      return Math.min(last, at + 1);
    case "ArrowUp":
      return Math.max(0, at - 1);
    case "PageDown":
      return page > 0 ? Math.min(last, at + page) : null;
    case "PageUp":
      return page > 0 ? Math.max(0, at - page) : null;
    case "Home":
      return 0;
    case "End":
      return last;
    default:
      return null;
  }
}

/**
 * Makes a list of controls one Tab stop: the control last reached keeps the stop, and the arrow
 * keys, Home and End move between the controls. A keyboard then passes a list of hundreds of
 * AddOns with one Tab instead of one per row.
 */
export function useRovingFocus<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  const current = useRef(0);
  const mark = (all: HTMLElement[]) => {
    current.current = Math.max(0, Math.min(current.current, all.length - 1));
    all.forEach((item, i) => (item.tabIndex = i === current.current ? 0 : -1));
  };
  // After every render: rows come and go with a search, and new ones must not become stops.
  useLayoutEffect(() => mark(items(ref.current)));
  const onFocus = (event: FocusEvent<T>) => {
    const all = items(ref.current);
    const index = all.indexOf(event.target);
    if (index < 0) return;
    current.current = index;
    mark(all);
  };
  const onKeyDown = (event: KeyboardEvent<T>) => {
    const all = items(ref.current);
    const last = all.length - 1;
    const next = rowForKey(event.key, current.current, last);
    if (next === null || last < 0) return;
    event.preventDefault();
    current.current = next;
    mark(all);
    all[next]!.focus();
  };
  return { ref, onFocus, onKeyDown };
}

const rowOf = (control: HTMLElement) => Number(control.dataset.row);

/**
 * useRovingFocus for a windowed list of `count` rows, of which only some are drawn: each drawn
 * row's control carries its row's number in `data-row`. The row last reached keeps the stop while
 * it is drawn (the first drawn row takes it while it is not), and the arrow keys, Home and End
 * move between rows, drawn or not: a row not drawn is scrolled into view by `reveal` and focused
 * once it is. `place` is the row last reached, for the list to keep drawn wherever it is scrolled:
 * Tab then comes back to it, and a focused row is not taken from under the keyboard. `list` goes
 * on the list's element.
 */
export function useRovingRows<T extends HTMLElement>(
  count: number,
  reveal: (list: T, row: number) => void,
) {
  const ref = useRef<T>(null);
  const current = useRef(0);
  const [place, setPlace] = useState(0);
  const pending = useRef<number | null>(null);
  const reach = (row: number) => {
    current.current = row;
    setPlace(row);
  };
  const mark = (all: HTMLElement[]) => {
    current.current = Math.max(0, Math.min(current.current, count - 1));
    const stop = all.find((c) => rowOf(c) === current.current) ?? all[0];
    all.forEach((item) => (item.tabIndex = item === stop ? 0 : -1));
  };
  // After every render: rows come and go with a search and a scroll.
  useLayoutEffect(() => {
    const all = items(ref.current);
    mark(all);
    if (pending.current === null) return;
    const target = all.find((c) => rowOf(c) === pending.current);
    if (!target) return;
    pending.current = null;
    target.focus();
  });
  const onFocus = (event: FocusEvent<T>) => {
    const all = items(ref.current);
    if (!all.includes(event.target)) return;
    reach(rowOf(event.target));
    mark(all);
  };
  const onKeyDown = (event: KeyboardEvent<T>) => {
    const last = count - 1;
    const next = rowForKey(event.key, current.current, last);
    if (next === null || last < 0 || !ref.current) return;
    event.preventDefault();
    reach(next);
    const all = items(ref.current);
    mark(all);
    const target = all.find((c) => rowOf(c) === next);
    if (target) target.focus();
    else {
      pending.current = next;
      reveal(ref.current, next);
    }
  };
  return {
    list: { ref, onFocus, onKeyDown },
    place: Math.max(0, Math.min(place, count - 1)),
  };
}
