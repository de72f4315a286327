/**
 * Field-by-field checks of values that come from outside the page (command answers, stored
 * settings): nothing of such a value is used before it passes. A record's type is read off its
 * guard (`Infer<typeof isBackupEntry>`), so the two cannot drift apart.
 */

export type Guard<T> = (value: unknown) => value is T;

/** The type a guard lets through. */
export type Infer<G> = G extends Guard<infer T> ? T : never;

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export const isString: Guard<string> = (value): value is string => typeof value === "string";
export const isBoolean: Guard<boolean> = (value): value is boolean => typeof value === "boolean";

/** An unsigned integer as the core writes counts and byte sizes: a JSON number. */
export const isCount: Guard<number> = (value): value is number =>
  typeof value === "number" && Number.isInteger(value) && value >= 0;

/** An unsigned integer the core writes as decimal text: `AtUnix` times, transfer byte counts. */
export const isDecimalText: Guard<string> = (value): value is string =>
  typeof value === "string" && /^\d+$/.test(value);

export function nullable<T>(guard: Guard<T>): Guard<T | null> {
  return (value): value is T | null => value === null || guard(value);
}

/** A member the record may leave out; when present it must pass `guard`. */
export function optional<T>(guard: Guard<T>): Guard<T | undefined> {
  return (value): value is T | undefined => value === undefined || guard(value);
}

export function oneOf<const T extends string>(values: readonly T[]): Guard<T> {
  return (value): value is T =>
    typeof value === "string" && (values as readonly string[]).includes(value);
}

export function arrayOf<T>(guard: Guard<T>): Guard<T[]> {
  return (value): value is T[] => Array.isArray(value) && value.every((item) => guard(item));
}

type Shape = Record<string, Guard<unknown>>;
type Shaped<S extends Shape> = { [K in keyof S]: Infer<S[K]> };

/** A record whose every listed member passes its guard; members it does not list are allowed. */
export function record<S extends Shape>(shape: S): Guard<Shaped<S>> {
  const entries = Object.entries(shape);
  return (value): value is Shaped<S> =>
    isRecord(value) && entries.every(([key, guard]) => guard(value[key]));
}
