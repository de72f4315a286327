import { describe, expect, it, vi } from "vitest";
import { memoByReference } from "./memoByReference";

describe("memoByReference", () => {
  it("computes once per set of arguments and again when any of them is another object", () => {
    const compute = vi.fn((a: number[], b: { n: number }) => a.map((x) => x * b.n));
    const memo = memoByReference(compute);
    const list = [1, 2];
    const factor = { n: 3 };
    const first = memo(list, factor);
    expect(memo(list, factor)).toBe(first);
    expect(compute).toHaveBeenCalledTimes(1);
    // Equal contents are not the same arguments: query data that changed is a new object.
    expect(memo([1, 2], factor)).not.toBe(first);
    expect(memo(list, { n: 3 })).toEqual([3, 6]);
    expect(compute).toHaveBeenCalledTimes(3);
    // Other values count by value, null among them.
    const join = vi.fn((list: string[] | null, separator: string) => (list ?? []).join(separator));
    const joined = memoByReference(join);
    expect(joined(null, ",")).toBe("");
    expect(joined(["a", "b"], "-")).toBe("a-b");
    joined(null, ",");
    expect(join).toHaveBeenCalledTimes(2);
    // Arguments in another order are another call.
    const swapped = memoByReference((a: object, b: object) => [a, b]);
    expect(swapped(list, factor)).not.toBe(swapped(factor, list));
  });
});
