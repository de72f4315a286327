/** Failure values of every origin turned into errors whose message the user can read. */

export class NormalisedError extends Error {
  constructor(message: string, cause: unknown) {
    super(message, { cause });
    this.name = "Error";
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

export function toError(fallback: string, failure: unknown): Error {
  if (failure instanceof Error) return failure;
  if (typeof failure === "string") return new NormalisedError(failure, failure);
  if (isRecord(failure) && typeof failure.message === "string")
    return new NormalisedError(failure.message, failure);
  return new NormalisedError(fallback, failure);
}

export function errorMessage(failure: unknown, fallback: string): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "string") return failure;
  if (isRecord(failure) && typeof failure.message === "string" && failure.message !== "")
    return failure.message;
  return fallback;
}

/** An error whose message is `prefix` and the cause's message, unless that already begins with it. */
export function prefixedError(prefix: string, cause: unknown): Error {
  const message = errorMessage(cause, "");
  if (message.startsWith(prefix)) return new Error(message, { cause });
  return new Error(message === "" ? prefix : `${prefix} ${message}`, { cause });
}

export function isNetworkError(failure: unknown): boolean {
  const text = errorMessage(failure, "").toLowerCase();
  return text.includes("failed to fetch") || text.includes("networkerror");
}

export function errorCode(failure: unknown): string {
  return isRecord(failure) && typeof failure.code === "string" ? failure.code : "";
}

/** True when the hosted service cannot serve the feature, as opposed to refusing the request. */
export function isCloudUnavailableError(failure: unknown): boolean {
  if (isNetworkError(failure)) return true;
  const code = errorCode(failure);
  if (code === "42501" || code === "42P01" || code.startsWith("PGRST")) return true;
  const text = errorMessage(failure, "").toLowerCase();
  return (
    text.includes("permission denied") ||
    text.includes("does not exist") ||
    text.includes("schema cache")
  );
}

export function requireInstallation(gamePath: string | null, purpose: string): string {
  if (gamePath === null) throw new Error(`Select a WoW installation before ${purpose}.`);
  return gamePath;
}
