/**
 * A pure function of objects whose results are kept for as long as its arguments live, keyed by
 * the arguments themselves. Query data keeps its identity between a page's visits, so what a page
 * works out from it is worked out once, not again on every visit.
 */
type Node = { result?: { value: unknown }; next: WeakMap<object, Node> };

export function memoByReference<A extends object[], R>(
  compute: (...args: A) => R,
): (...args: A) => R {
  const root: Node = { next: new WeakMap() };
  return (...args: A): R => {
    let node = root;
    for (const arg of args) {
      let next = node.next.get(arg);
      if (!next) {
        next = { next: new WeakMap() };
        node.next.set(arg, next);
      }
      node = next;
    }
    node.result ??= { value: compute(...args) };
    return node.result.value as R;
  };
}
