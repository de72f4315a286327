import { useLayoutEffect, useRef, useState } from "react";

/**
 * One handler per item for as long as the item lives, calling the latest `handler`: a page's
 * handlers are new on each of its renders, a row's stays the same, so that a memoised row is
 * drawn again only when what it shows changes (a tick, a poll or the rows that follow a step's
 * first frame leave the other rows as they are).
 */
export function useItemHandlers<T extends object, A extends unknown[]>(
  handler: (item: T, ...args: A) => void,
): (item: T) => (...args: A) => void {
  const latest = useRef(handler);
  useLayoutEffect(() => {
    latest.current = handler;
  });
  const [handlers] = useState(() => new WeakMap<T, (...args: A) => void>());
  return (item) => {
    let bound = handlers.get(item);
    if (!bound) {
      bound = (...args: A) => latest.current(item, ...args);
      handlers.set(item, bound);
    }
    return bound;
  };
}
