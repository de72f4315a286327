/**
 * A pure function whose results are kept for as long as its object arguments live: objects are
 * told apart by identity (and held weakly), other values by value. Query data keeps its identity
 * between a page's visits and renders, so what a page works out from it is worked out once.
 * Put the objects first: what is kept under an object goes with it.
 */
type Key = object | string | number | boolean | null | undefined;
type Node = {
  result?: { value: unknown };
  objects?: WeakMap<object, Node>;
  values?: Map<unknown, Node>;
};

function child(node: Node, arg: Key): Node {
  if (typeof arg === "object" && arg !== null) {
    node.objects ??= new WeakMap();
    let next = node.objects.get(arg);
    if (!next) node.objects.set(arg, (next = {}));
    return next;
  }
  node.values ??= new Map();
  let next = node.values.get(arg);
  if (!next) node.values.set(arg, (next = {}));
  return next;
}

export function memoByReference<A extends Key[], R>(compute: (...args: A) => R): (...args: A) => R {
  const root: Node = {};
  return (...args: A): R => {
    let node = root;
    for (const arg of args) node = child(node, arg);
    node.result ??= { value: compute(...args) };
    return node.result.value as R;
  };
}
