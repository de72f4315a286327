/** Display formats shared by every page: sizes in 1024-based units, British dates, ages. */

export const UNKNOWN = "Unknown";

type DateInput = Date | number | string | null | undefined;

function toNumber(value: number | string | null | undefined): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value === "string") {
    const text = value.trim();
    if (text === "" || !/^-?\d+(\.\d+)?$/.test(text)) return null;
    return Number(text);
  }
  return null;
}

function toDate(value: DateInput): Date | null {
  if (value === null || value === undefined) return null;
  const date = value instanceof Date ? new Date(value.getTime()) : new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

const BYTE_UNITS = ["KB", "MB", "GB", "TB"] as const;

export function formatBytes(bytes: number | string | null | undefined): string {
  const value = toNumber(bytes);
  if (value === null || value < 0) return UNKNOWN;
  if (value < 1024) return `${Math.round(value)} B`;
  let scaled = value / 1024;
  let unit = 0;
  while (scaled >= 1024 && unit < BYTE_UNITS.length - 1) {
    scaled /= 1024;
    unit += 1;
  }
  return `${scaled < 100 ? scaled.toFixed(1) : Math.round(scaled).toString()} ${BYTE_UNITS[unit]}`;
}

// Formatters are made once: toLocaleString and a new Intl object each build one per call, which
// costs a tenth of a millisecond in the web view, for every number of a long list.
const integers = new Intl.NumberFormat("en-US");
const dateFormats = new Map<string, Intl.DateTimeFormat>();

function dateFormat(options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = JSON.stringify(options);
  let format = dateFormats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat("en-GB", options);
    dateFormats.set(key, format);
  }
  return format;
}

/** "1,204": a count with its thousands separated. */
export const formatInteger = (count: number): string => integers.format(count);

/** "1 file", "1,204 files": the count with thousands separated and the word that fits it. */
export const countText = (count: number, one: string, many: string): string =>
  `${formatInteger(count)} ${count === 1 ? one : many}`;

export function formatCount(count: number | string | null | undefined): string {
  const value = toNumber(count);
  if (value === null || value < 0) return UNKNOWN;
  if (value < 1000) return Math.trunc(value).toString();
  const thousands = value / 1000;
  return thousands < 10
    ? `${(Math.floor(thousands * 10) / 10).toFixed(1)}k`
    : `${Math.floor(thousands)}k`;
}

function formatWith(value: DateInput, options: Intl.DateTimeFormatOptions): string {
  const date = toDate(value);
  if (!date) return UNKNOWN;
  return dateFormat({ ...options, hourCycle: options.hour ? "h23" : undefined }).format(date);
}

export function formatDateTime(value: DateInput): string {
  return formatWith(value, {
    day: "numeric",
    month: "short",
    year: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  });
}

export function formatDate(value: DateInput): string {
  return formatWith(value, { day: "numeric", month: "short", year: "numeric" });
}

export function formatTime(value: DateInput): string {
  return formatWith(value, { hour: "2-digit", minute: "2-digit" });
}

export function unixSecondsToMs(seconds: number | string | null | undefined): number | null {
  const value = toNumber(seconds);
  return value === null ? null : value * 1000;
}

export function formatUnixSeconds(seconds: number | string | null | undefined): string {
  const ms = unixSecondsToMs(seconds);
  return ms === null ? UNKNOWN : formatDateTime(ms);
}

export function formatRelativeTime(value: DateInput, now: Date | number = Date.now()): string {
  const date = toDate(value);
  if (!date) return UNKNOWN;
  const nowMs = now instanceof Date ? now.getTime() : now;
  const seconds = (nowMs - date.getTime()) / 1000;
  if (seconds < 60) return "just now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)} min ago`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)} h ago`;
  if (seconds < 7 * 86400) return `${Math.floor(seconds / 86400)} d ago`;
  return formatDateTime(date);
}

export function formatRelativeUnix(
  seconds: number | string | null | undefined,
  now: Date | number = Date.now(),
): string {
  const ms = unixSecondsToMs(seconds);
  return ms === null ? UNKNOWN : formatRelativeTime(ms, now);
}

export function formatClock(seconds: number | string | null | undefined): string {
  const ms = unixSecondsToMs(seconds);
  if (ms === null) return "--:--:--";
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) return "--:--:--";
  return dateFormat({
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
    hourCycle: "h23",
  }).format(date);
}

/**
 * A character as the player finds it at the character screen: its name and its realm, since two
 * accounts, or two realms, may each have one of the same name.
 */
export const withRealm = (character: { characterName: string; realmName: string }): string =>
  character.realmName.trim() === ""
    ? character.characterName
    : `${character.characterName} (${character.realmName})`;
