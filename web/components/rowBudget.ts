import { startTransition, useEffect, useState } from "react";

/**
 * How many rows of a long list to draw: `first` with the frame that shows the list, and all of
 * them right after that frame, as work the next click can interrupt. A step or tab with hundreds
 * of rows then appears as fast as one with a screenful, the rest arriving before anyone scrolls.
 */
export function useRowBudget(total: number, first: number): number {
  const [all, setAll] = useState(false);
  useEffect(() => {
    if (all || total <= first) return;
    let timer: number | undefined;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => startTransition(() => setAll(true)), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [all, total, first]);
  return all ? Number.POSITIVE_INFINITY : first;
}
