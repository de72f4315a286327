import { useLayoutEffect, useRef, type FocusEvent, type KeyboardEvent } from "react";

const ITEMS = "input:not([disabled]), button:not([disabled])";

function items(list: HTMLElement | null): HTMLElement[] {
  return list ? [...list.querySelectorAll<HTMLElement>(ITEMS)] : [];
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
    const at = current.current;
    const next =
      event.key === "ArrowDown"
        ? Math.min(last, at + 1)
        : event.key === "ArrowUp"
          ? Math.max(0, at - 1)
          : event.key === "Home"
            ? 0
            : event.key === "End"
              ? last
              : null;
    if (next === null || last < 0) return;
    event.preventDefault();
    current.current = next;
    mark(all);
    all[next]!.focus();
  };
  return { ref, onFocus, onKeyDown };
}
