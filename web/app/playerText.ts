/**
 * Failures as a player reads them: what went wrong in the player's words, with the way out beside
 * it. The technical text (a library's message, a database rule, a full path) stays available as
 * the detail behind "Details", and goes to the log.
 */
import { errorCode, errorMessage } from "./errors";
import { formatDateTime } from "./format/formatters";
import { logger } from "./logger";

export type PlayerError = {
  /** Cause first, then what to do. */
  text: string;
  /** The original text when it says more than `text`; null when they are the same. */
  detail: string | null;
};

const NETWORK_SIGNS = [
  "failed to fetch",
  "networkerror",
  "load failed",
  "network error",
  "network request failed",
  "empty reply from server",
  "could not resolve",
  "couldn't resolve",
  "could not connect",
  "couldn't connect",
  "failed to connect",
  "connection refused",
  "connection reset",
  "connection was reset",
  "timed out",
  "timeout was reached",
  "no route to host",
  "network is unreachable",
];

const SIGNED_OUT_SIGNS = [
  "row-level security",
  "row level security",
  "jwt expired",
  "invalid jwt",
  "not authenticated",
  "auth session missing",
  "refresh token",
];

export const NETWORK_TEXT =
  "The connection to the internet was lost, so this did not reach Ondri's cloud. Check your connection, then try again.";
export const SIGNED_OUT_TEXT =
  "You are no longer signed in, so the cloud refused this. Sign in again on the Account page, then try again.";
export const UPDATE_SIGNATURE_TEXT =
  "The downloaded update did not pass Ondri's signature check, so it was not installed. Your current version keeps working; try again later.";
export const UPDATE_STOPPED_TEXT =
  "The update was stopped. Nothing was installed; your current version keeps working.";

function has(text: string, signs: readonly string[]): boolean {
  return signs.some((sign) => text.includes(sign));
}

/** True when the failure is the network's: offline, cut, unreachable or timed out. */
export function isConnectionFailure(failure: unknown): boolean {
  return has(errorMessage(failure, "").toLowerCase(), NETWORK_SIGNS);
}

const BACKUP_FILE = /ondri-backup-(\d{1,12})-[A-Za-z0-9_-]+\.zip/g;
// A full path of either platform: a drive letter or a leading slash, then at least two parts.
const FULL_PATH =
  /(?:[A-Za-z]:[\\/]|\/(?=[^\s/]))(?:[^\s\\/:*?"<>|]+[\\/])+([^\s\\/:*?"<>|]+?)(?=[\s.,;:)'"]*(?:\s|$))/g;

/**
 * A text without the program's own file names: a restore point's file becomes the time it was
 * taken, and a full path the last part of it (the file or folder the player knows).
 */
export function withoutFileNames(text: string): string {
  return text
    .replace(BACKUP_FILE, (_, seconds: string) => {
      const at = formatDateTime(new Date(Number(seconds) * 1000).toISOString());
      return `the restore point of ${at}`;
    })
    .replace(FULL_PATH, (_match, last: string) => `“${last}”`);
}

/**
 * The player's words for a failure; `fallback` when it has no text of its own. Each one is also
 * logged with its technical text, which is what support needs.
 */
export function playerError(
  failure: unknown,
  fallback: string,
  { paths = true }: { paths?: boolean } = {},
): PlayerError {
  const raw = errorMessage(failure, fallback);
  const lower = raw.toLowerCase();
  let text: string;
  const updater = lower.startsWith("updater:");
  if (updater && (lower.includes("signature") || lower.includes("signed as")))
    text = UPDATE_SIGNATURE_TEXT;
  else if (updater && lower.includes("was stopped")) text = UPDATE_STOPPED_TEXT;
  else if (has(lower, NETWORK_SIGNS)) text = NETWORK_TEXT;
  else if (has(lower, SIGNED_OUT_SIGNS) || errorCode(failure) === "42501") text = SIGNED_OUT_TEXT;
  else if (updater)
    text =
      "The update could not be installed. Your current version keeps working; try again later.";
  else text = paths ? withoutFileNames(raw) : raw;
  if (text !== raw) logger.error("Shown to the player in other words:", raw);
  return { text, detail: text === raw ? null : raw };
}

/** `playerError`'s text alone, for a line that has no room for details. */
export const playerErrorText = (failure: unknown, fallback: string): string =>
  playerError(failure, fallback).text;
