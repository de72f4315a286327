import { MutationObserver, QueryObserver } from "@tanstack/react-query";
import { describe, expect, it, vi } from "vitest";
import { createQueryClient, DataCache } from "./queryClient";

/** Answers given out by hand, in the order they were asked for. */
function answers() {
  const asked: { answer: (value: string) => void; answered: Promise<string> }[] = [];
  return {
    fetch: () => {
      let answer!: (value: string) => void;
      const answered = new Promise<string>((resolve) => (answer = resolve));
      asked.push({ answer, answered });
      return answered;
    },
    answer: (index: number, value: string) => asked[index]!.answer(value),
    answered: (index: number) => asked[index]!.answered,
    count: () => asked.length,
  };
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("a change's refresh while a query's first fetch is out", () => {
  it.each([
    ["invalidated", (cache: DataCache) => cache.invalidateQueries({ queryKey: ["ids"] })],
    ["refetched", (cache: DataCache) => cache.refetchQueries({ queryKey: ["ids"] })],
  ])("%s, keeps the answer asked for after the change", async (_, refresh) => {
    const cache = new DataCache({ defaultOptions: { queries: { retry: false } } });
    const server = answers();
    const observer = new QueryObserver(cache, { queryKey: ["ids"], queryFn: server.fetch });
    const unsubscribe = observer.subscribe(() => {});
    expect(server.count()).toBe(1);

    const refreshed = refresh(cache);
    expect(server.count()).toBe(2);
    // The first answer was read before the change and arrives last.
    server.answer(1, "after");
    await refreshed;
    server.answer(0, "before");
    await settled();
    expect(cache.getQueryData(["ids"])).toBe("after");
    expect(observer.getCurrentResult().status).toBe("success");
    unsubscribe();
  });

  it("asks again when the first answer was already in but not yet kept", async () => {
    const cache = new DataCache({ defaultOptions: { queries: { retry: false } } });
    const server = answers();
    const observer = new QueryObserver(cache, { queryKey: ["ids"], queryFn: server.fetch });
    const unsubscribe = observer.subscribe(() => {});
    // Right after the fetch took its answer, before the cache keeps it.
    const refreshed = server.answered(0).then(() => {
      expect(cache.getQueryData(["ids"])).toBeUndefined();
      return cache.invalidateQueries({ queryKey: ["ids"] });
    });
    server.answer(0, "before");
    await vi.waitFor(() => expect(server.count()).toBe(2));
    server.answer(1, "after");
    await refreshed;
    expect(cache.getQueryData(["ids"])).toBe("after");
    unsubscribe();
  });

  it("leaves a fetch of a query that holds data to the library, which starts it afresh", async () => {
    const cache = new DataCache({ defaultOptions: { queries: { retry: false } } });
    cache.setQueryData(["ids"], "old");
    const server = answers();
    const observer = new QueryObserver(cache, { queryKey: ["ids"], queryFn: server.fetch });
    const unsubscribe = observer.subscribe(() => {});
    const refreshed = cache.invalidateQueries({ queryKey: ["ids"] });
    server.answer(server.count() - 1, "after");
    await refreshed;
    expect(cache.getQueryData(["ids"])).toBe("after");
    unsubscribe();
  });
});

describe("a settled mutation", () => {
  // An export's size estimate is sent thousands of settings paths; a scan answers with a whole
  // installation. Once the page that asked is gone, nothing reads either back.
  const big = { paths: Array.from({ length: 1000 }, (_, i) => `WTF/Account/${i}.lua`) };

  it.each([
    ["is dropped once its page is left", true, 0],
    ["stays while its page still shows it", false, 1],
  ])("%s", async (_, left, kept) => {
    const cache = createQueryClient();
    const observer = new MutationObserver(cache, {
      mutationFn: (selection: typeof big) => Promise.resolve(selection.paths.length),
    });
    const unsubscribe = observer.subscribe(() => {});
    await observer.mutate(big);
    // A second ask replaces the first one on the page: the first is no page's any more.
    await observer.mutate(big);
    if (left) unsubscribe();
    await vi.waitFor(() => expect(cache.getMutationCache().getAll()).toHaveLength(kept));
    expect(observer.getCurrentResult().data).toBe(1000);
    unsubscribe();
  });
});
