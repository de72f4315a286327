/** How the tests' waits for what the page shows end. */
import { configure, getConfig } from "@testing-library/react";

// Kept before any test fakes the timers: the wait's end must come after React's own task, which
// React's scheduler queues with the real one.
const nextTask = setImmediate;

/**
 * A wait that ends on what a render showed (`findBy…`, `waitFor`) goes on only after that
 * render's effects ran, as they have before any person could click what it showed. React runs
 * them in a task of its own after the render, and the library ends its waits with a timer, which
 * a busy machine can let fire first: a click then reaches a handler whose hooks still hold the
 * render before (a mutation of the signed-out page, for one).
 */
export function letRendersSettleAfterWaits(): void {
  const library = getConfig();
  const wrap = (wait: () => Promise<unknown>): Promise<unknown> => library.asyncWrapper(wait);
  configure({
    asyncWrapper: (wait: () => Promise<unknown>) =>
      wrap(async () => {
        const result: unknown = await wait();
        await new Promise<void>((resolve) => nextTask(resolve));
        return result;
      }),
  });
}
