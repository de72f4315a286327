/**
 * The steps every command wrapper takes, in this order: the desktop check, the argument checks,
 * the call, the check of the answer's shape, and the failure normalised into an error whose
 * message the user can read. This is the only place that sends a program command.
 */
import { invokeCommand, isDesktopApp } from "../bridge";
import { toError } from "../errors";
import type { Guard } from "../shape";
import type { CommandName } from "./names";

export type Wording = {
  /** The whole message for an answer of the wrong shape. */
  invalid: string;
  /** The message of a failure that carries none of its own. */
  fallback: string;
  /** How a failure value becomes an error; most commands fail with a `{code, message}` record. */
  normalise?: (fallback: string, failure: unknown) => Error;
};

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

/** Sends one command and gives back its answer once it has passed `guard`. */
export async function send<T>(
  name: CommandName,
  args: Record<string, unknown>,
  guard: Guard<T>,
  { invalid, fallback, normalise = toError }: Wording,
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
