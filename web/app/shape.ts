/** Field-by-field checks of command answers: nothing of an answer is used before it passes. */

export type Guard<T> = (value: unknown) => value is T;

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export const isString: Guard<string> = (value): value is string => typeof value === "string";
export const isNumber: Guard<number> = (value): value is number =>
  typeof value === "number" && Number.isFinite(value);
export const isBoolean: Guard<boolean> = (value): value is boolean => typeof value === "boolean";

/** Decimal text as the core writes `AtUnix` times and some byte counts. */
export const isDecimalText: Guard<string> = (value): value is string =>
  typeof value === "string" && /^\d+$/.test(value);

/** A byte count that arrives as a JSON number or as decimal text. */
export const isByteCount: Guard<number | string> = (value): value is number | string =>
  (isNumber(value) && value >= 0) || isDecimalText(value);

export function nullable<T>(guard: Guard<T>): Guard<T | null> {
  return (value): value is T | null => value === null || guard(value);
}

export function oneOf<const T extends string>(values: readonly T[]): Guard<T> {
  return (value): value is T =>
    typeof value === "string" && (values as readonly string[]).includes(value);
}

export function arrayOf<T>(guard: Guard<T>): Guard<T[]> {
  return (value): value is T[] => Array.isArray(value) && value.every((item) => guard(item));
}

type Shape<T> = { [K in keyof T]-?: Guard<T[K]> };

/** A record whose every listed field passes its guard; extra fields are allowed. */
export function record<T extends object>(shape: Shape<T>): Guard<T> {
  const entries = Object.entries<Guard<unknown>>(shape);
  return (value): value is T =>
    isRecord(value) && entries.every(([key, guard]) => guard(value[key]));
}

export function invalidResponse(subject: string): Error {
  return new Error(`The ${subject} command returned an invalid response.`);
}

export function checkShape<T>(value: unknown, guard: Guard<T>, subject: string): T {
  if (!guard(value)) throw invalidResponse(subject);
  return value;
}
