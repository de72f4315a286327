/**
 * The steps every command wrapper takes, in this order: the desktop check, the argument checks,
 * the call, the check of the answer's shape, and the failure normalised into an error whose
 * message the user can read. Each module names its commands in a table (`commandTable`): a row
 * per command, its answer's guard and the words its two sentences are made of; the wrappers check
 * their arguments and send through the table. This is the only place that sends a program command.
 */
import { invokeCommand, isDesktopApp } from "../bridge";
import { toError } from "../errors";
import type { Guard } from "../shape";
import type { CommandArguments } from "./arguments.generated";
import type { CommandName } from "./names";

/** How a failure value becomes an error; most commands fail with a `{code, message}` record. */
export type Normalise = (fallback: string, failure: unknown) => Error;

/** The sentence for an answer of the wrong shape: "The <noun> returned an invalid response." */
type Answered = { noun: string; invalid?: never } | { invalid: string; noun?: never };
/** The sentence for a failure that carries no message of its own: "<doing> failed." */
type Failing =
  | { doing: string; unknown?: boolean; fallback?: never }
  | { fallback: string; doing?: never; unknown?: never };

/**
 * One command's row: the guard its whole answer must pass and the words of its two sentences,
 * either as `[guard, noun, doing]` or, where a sentence is worded otherwise, spelt out.
 */
export type CommandRow<T> =
  | readonly [guard: Guard<T>, noun: string, doing: string]
  | ({ guard: Guard<T>; normalise?: Normalise } & Answered & Failing);

type Rows = { [N in CommandName]?: CommandRow<unknown> };
type Answer<R> = R extends readonly [Guard<infer T>, string, string]
  ? T
  : R extends { guard: Guard<infer T> }
    ? T
    : never;
/**
 * One command sent with its arguments, typed as its handler reads them (arguments.generated.ts);
 * the answer has passed the row's guard.
 */
export type Sender<T, A = Record<string, unknown>> = (args: A) => Promise<T>;
type Senders<R extends Rows> = {
  [N in keyof R]-?: Sender<Answer<R[N]>, CommandArguments[N & CommandName]>;
};

type Shared = {
  /** "<doing> failed with an unknown error." where a row does not say otherwise. */
  unknown?: boolean;
  /** The module's own reading of a failure value, where a row names none. */
  normalise?: Normalise;
};

type Spelt = { guard: Guard<unknown>; normalise?: Normalise } & Partial<Answered & Failing>;

/** A row with its words named, whichever way it was written. */
function spelt(row: CommandRow<unknown>): Spelt {
  const isShort = (r: CommandRow<unknown>): r is readonly [Guard<unknown>, string, string] =>
    Array.isArray(r);
  return isShort(row) ? { guard: row[0], noun: row[1], doing: row[2] } : row;
}

/** The two sentences of a row, `unknown` read from the table where the row has none. */
export function sentencesOf(
  row: CommandRow<unknown>,
  shared: Shared = {},
): { invalid: string; fallback: string } {
  const words = spelt(row);
  const unknown = words.unknown ?? shared.unknown ?? false;
  return {
    invalid: words.invalid ?? `The ${words.noun} returned an invalid response.`,
    fallback: words.fallback ?? `${words.doing} failed${unknown ? " with an unknown error" : ""}.`,
  };
}

const TABLED: CommandName[] = [];

/** Every command a table has a row for, once for each row. */
export const tabledCommands = (): readonly CommandName[] => TABLED;

/**
 * A module's commands from their rows: for each, the function that sends it and gives back its
 * checked answer, or fails with the row's sentences.
 */
export function commandTable<const R extends Rows>(rows: R, shared: Shared = {}): Senders<R> {
  const senders: Record<string, Sender<unknown, never>> = {};
  for (const [name, row] of Object.entries(rows) as [CommandName, CommandRow<unknown>][]) {
    TABLED.push(name);
    const { invalid, fallback } = sentencesOf(row, shared);
    const { guard, normalise = shared.normalise ?? toError } = spelt(row);
    senders[name] = (args) =>
      send(name, args as Record<string, unknown>, guard, invalid, fallback, normalise);
  }
  return senders as Senders<R>;
}

/** Fails with `message` outside the desktop application, before anything is sent. */
export function requireDesktop(message: string): void {
  if (!isDesktopApp()) throw new Error(message);
}

/** A required text argument, trimmed; blank fails with `message` before anything is sent. */
export function requireText(value: string, message: string): string {
  const trimmed = value.trim();
  if (trimmed === "") throw new Error(message);
  return trimmed;
}

export const PATH_REQUIRED = "A WoW installation path is required.";

/** How a command about an installation starts: the desktop check, then its path, trimmed. */
export function requireInstallation(desktopOnly: string, gamePath: string): string {
  requireDesktop(desktopOnly);
  return requireText(gamePath, PATH_REQUIRED);
}

/** Sends one command and gives back its answer once it has passed `guard`. */
async function send<T>(
  name: CommandName,
  args: Record<string, unknown>,
  guard: Guard<T>,
  invalid: string,
  fallback: string,
  normalise: Normalise,
): Promise<T> {
  let answer: unknown;
  try {
    answer = await invokeCommand(name, args);
  } catch (failure) {
    throw normalise(fallback, failure);
  }
  if (!guard(answer)) throw new Error(invalid);
  return answer;
}

/** The answer of a command that answers nothing but success. */
export const isNull: Guard<null> = (value): value is null => value === null;
