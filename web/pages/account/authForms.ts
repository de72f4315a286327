/** The account forms' password rules and the texts that backend failures map to. */
import { getBackendClient } from "../../app/backend";
import { errorMessage } from "../../app/errors";

export type FormField = "email" | "password" | "confirmPassword" | "currentPassword" | "code";
export type FormAnswer = { tone: "error" | "status"; message: string; field: FormField | null };

export const MIN_PASSWORD_LENGTH = 8;
export const CODE_LENGTH = 8;

const error = (message: string, field: FormField | null = null): FormAnswer => ({
  tone: "error",
  message,
  field,
});

export function checkNewPassword(password: string, confirmation: string): FormAnswer | null {
  if (password.length < MIN_PASSWORD_LENGTH)
    return error(`Password must be at least ${MIN_PASSWORD_LENGTH} characters.`, "password");
  const classes: [RegExp, string][] = [
    [/[a-z]/, "a lowercase letter"],
    [/[A-Z]/, "an uppercase letter"],
    [/[0-9]/, "a digit"],
  ];
  for (const [pattern, name] of classes)
    if (!pattern.test(password)) return error(`Password needs ${name}.`, "password");
  if (password !== confirmation) return error("The two passwords do not match.", "confirmPassword");
  return null;
}

const has = (text: string, ...parts: string[]) => parts.some((p) => text.includes(p));
const CONNECTION = "Connection to Supabase could not be established.";

export function signInErrorText(failure: unknown): string {
  const text = errorMessage(failure, "Login failed.").toLowerCase();
  if (text.includes("failed to fetch")) return `Login failed: ${CONNECTION}`;
  if (text.includes("too many requests"))
    return "Login failed: Too many attempts. Please wait a moment and try again.";
  if (text.includes("not confirmed"))
    return "This address has not been confirmed yet. Follow the link in the email we sent, then sign in.";
  if (has(text, "invalid", "credentials"))
    return "Login failed: Invalid credentials or account state.";
  return "Login failed: Please try again.";
}

export const REGISTRATION_SENT =
  "Check your email. If that address can be registered, a confirmation link is on its way — follow it, then sign in here.";

/** After a sign-up that the backend answered with a session (it asks no confirmation). */
export const REGISTRATION_SIGNED_IN = "Your account is ready, and you are signed in.";

export function registrationError(failure: unknown): FormAnswer {
  const t = errorMessage(failure, "Registration failed.");
  const text = t.toLowerCase();
  if (has(text, "user already registered", "already registered", "already exists"))
    return { tone: "status", message: REGISTRATION_SENT, field: null };
  if (text.includes("failed to fetch")) return error(`Registration failed: ${CONNECTION}`);
  if (has(text, "too many requests", "for security purposes"))
    return error(`Registration failed: ${t}`);
  if (text.includes("rate limit")) {
    return error(
      "Too many confirmation emails have gone out from this project recently. Wait a while and try again — and if an earlier attempt already created the account, sign in instead.",
    );
  }
  if (has(text, "signups not allowed", "signup is disabled"))
    return error("Registration failed: This Ondri backend is not accepting new accounts.");
  if (has(text, "sending confirmation", "sending email")) {
    return error(
      "Account created, but the confirmation email could not be sent. Try signing in, or ask for a new confirmation link later.",
    );
  }
  if (text.includes("password")) return error(`Registration failed: ${t}`, "password");
  if (text.includes("email")) return error(`Registration failed: ${t}`, "email");
  return error(`Registration failed: ${t}`);
}

const WRONG_CODE = "That code is wrong or has expired. Ask for a new one and try again.";

export function passwordResetError(failure: unknown): FormAnswer {
  const t = errorMessage(failure, "The password could not be reset.");
  const text = t.toLowerCase();
  if (text.includes("failed to fetch")) return error(`Reset failed: ${CONNECTION}`);
  if (text.includes("rate limit"))
    return error(
      "Too many emails have gone out from this project recently. Wait a while, then ask for a new code.",
    );
  if (has(text, "for security purposes", "too many requests")) return error(`Reset failed: ${t}`);
  if (has(text, "token", "otp", "expired", "invalid")) return error(WRONG_CODE, "code");
  if (text.includes("password")) return error(`Reset failed: ${t}`, "password");
  return error(`Reset failed: ${t}`);
}

export function emailChangeError(failure: unknown): FormAnswer {
  const t = errorMessage(failure, "The email address could not be changed.");
  const text = t.toLowerCase();
  if (text.includes("failed to fetch")) return error(`The change failed: ${CONNECTION}`);
  if (text.includes("rate limit"))
    return error(
      "Too many emails have gone out from this project recently. Wait a while, then try the change again.",
    );
  if (has(text, "for security purposes", "too many requests"))
    return error(`The change failed: ${t}`);
  if (has(text, "already registered", "already exists", "already been registered"))
    return error("Another account already uses that address.", "email");
  if (text.includes("email")) return error(`The change failed: ${t}`, "email");
  return error(`The change failed: ${t}`);
}

export function passwordChangeError(failure: unknown): FormAnswer {
  const t = errorMessage(failure, "The password could not be changed.");
  const text = t.toLowerCase();
  if (text.includes("failed to fetch")) return error(`The change failed: ${CONNECTION}`);
  if (has(text, "current password", "invalid credentials", "incorrect"))
    return error("That is not your current password.", "currentPassword");
  if (has(text, "nonce", "token", "otp")) return error(WRONG_CODE, "code");
  if (text.includes("password")) return error(`The change failed: ${t}`, "password");
  return error(`The change failed: ${t}`);
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null;

export async function deleteAccountErrorText(failure: unknown): Promise<string> {
  if (
    isRecord(failure) &&
    failure.name === "FunctionsHttpError" &&
    typeof Response !== "undefined" &&
    failure.context instanceof Response
  ) {
    try {
      const body: unknown = await failure.context.clone().json();
      if (isRecord(body) && typeof body.error === "string" && body.error.trim() !== "")
        return body.error;
    } catch {
      // A body that does not parse says nothing.
    }
  }
  const message = errorMessage(failure, "");
  return message !== "" ? message : "The account could not be deleted.";
}

export const NOT_DELETED = "The account was not deleted. Nothing was changed.";

export async function deleteAccount(password: string): Promise<{ filesRemoved: number }> {
  if (password === "") throw new Error("Enter your password to confirm.");
  const { data, error: failure } = await getBackendClient().functions.invoke("delete-account", {
    body: { password },
  });
  if (failure) throw new Error(await deleteAccountErrorText(failure));
  if (!isRecord(data) || data.deleted !== true) throw new Error(NOT_DELETED);
  return { filesRemoved: typeof data.filesRemoved === "number" ? data.filesRemoved : 0 };
}
