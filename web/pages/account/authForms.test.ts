import { describe, expect, it } from "vitest";
import {
  checkNewPassword,
  deleteAccountErrorText,
  emailChangeError,
  passwordChangeError,
  passwordResetError,
  registrationError,
  REGISTRATION_SENT,
  signInErrorText,
} from "./authForms";

describe("new password rules", () => {
  it.each([
    ["Abcdefg1x", "Abcdefg1x", null],
    [
      "abcdefg1x",
      "abcdefg1x",
      { message: "Password needs an uppercase letter.", field: "password" },
    ],
    [
      "ABCDEFG1X",
      "ABCDEFG1X",
      { message: "Password needs a lowercase letter.", field: "password" },
    ],
    ["Abcdefghx", "Abcdefghx", { message: "Password needs a digit.", field: "password" }],
    [
      "Ab1cd",
      "different",
      { message: "Password must be at least 8 characters.", field: "password" },
    ],
    [
      "Abcdefg1",
      "Abcdefg2",
      { message: "The two passwords do not match.", field: "confirmPassword" },
    ],
  ])("%s / %s", (password, confirmation, expected) => {
    const answer = checkNewPassword(password, confirmation);
    expect(answer === null ? null : { message: answer.message, field: answer.field }).toEqual(
      expected,
    );
  });
});

describe("sign-in failures", () => {
  it.each([
    [
      "TypeError: Failed to fetch",
      "Login failed: Connection to Supabase could not be established.",
    ],
    ["Too many requests", "Login failed: Too many attempts. Please wait a moment and try again."],
    [
      "Email not confirmed (invalid state)",
      "This address has not been confirmed yet. Follow the link in the email we sent, then sign in.",
    ],
    ["Invalid login credentials", "Login failed: Invalid credentials or account state."],
    ["bad credentials", "Login failed: Invalid credentials or account state."],
    ["Database error", "Login failed: Please try again."],
  ])("%s", (message, text) => {
    expect(signInErrorText(new Error(message))).toBe(text);
  });
});

const answer = (a: { tone: string; message: string; field: string | null }) => [
  a.tone,
  a.field,
  a.message,
];

describe("registration failures", () => {
  it.each([
    ["User already registered", ["status", null, REGISTRATION_SENT]],
    [
      "Failed to fetch",
      ["error", null, "Registration failed: Connection to Supabase could not be established."],
    ],
    [
      "For security purposes, you can only request this after 30 seconds.",
      [
        "error",
        null,
        "Registration failed: For security purposes, you can only request this after 30 seconds.",
      ],
    ],
    [
      "Email rate limit exceeded",
      [
        "error",
        null,
        "Too many confirmation emails have gone out from this project recently. Wait a while and try again — and if an earlier attempt already created the account, sign in instead.",
      ],
    ],
    [
      "Signups not allowed for this instance",
      ["error", null, "Registration failed: This Ondri backend is not accepting new accounts."],
    ],
    [
      "Error sending confirmation mail",
      [
        "error",
        null,
        "Account created, but the confirmation email could not be sent. Try signing in, or ask for a new confirmation link later.",
      ],
    ],
    [
      "Password should be at least 6 characters",
      ["error", "password", "Registration failed: Password should be at least 6 characters"],
    ],
    [
      "Unable to validate email address: invalid format",
      ["error", "email", "Registration failed: Unable to validate email address: invalid format"],
    ],
    ["Something else", ["error", null, "Registration failed: Something else"]],
  ])("%s", (message, expected) => {
    expect(answer(registrationError(new Error(message)))).toEqual(expected);
  });
  it("falls back when the failure says nothing", () => {
    expect(answer(registrationError({}))).toEqual([
      "error",
      null,
      "Registration failed: Registration failed.",
    ]);
  });
});

describe("password reset failures", () => {
  it.each([
    [
      "Failed to fetch",
      ["error", null, "Reset failed: Connection to Supabase could not be established."],
    ],
    [
      "Email rate limit exceeded",
      [
        "error",
        null,
        "Too many emails have gone out from this project recently. Wait a while, then ask for a new code.",
      ],
    ],
    ["Too many requests", ["error", null, "Reset failed: Too many requests"]],
    [
      "Token has expired or is invalid",
      ["error", "code", "That code is wrong or has expired. Ask for a new one and try again."],
    ],
    [
      "New password should be different from the old password.",
      [
        "error",
        "password",
        "Reset failed: New password should be different from the old password.",
      ],
    ],
    ["Boom", ["error", null, "Reset failed: Boom"]],
  ])("%s", (message, expected) => {
    expect(answer(passwordResetError(new Error(message)))).toEqual(expected);
  });
});

describe("e-mail change failures", () => {
  it.each([
    [
      "Failed to fetch",
      ["error", null, "The change failed: Connection to Supabase could not be established."],
    ],
    [
      "Email rate limit exceeded",
      [
        "error",
        null,
        "Too many emails have gone out from this project recently. Wait a while, then try the change again.",
      ],
    ],
    [
      "For security purposes, wait",
      ["error", null, "The change failed: For security purposes, wait"],
    ],
    [
      "A user with this email address has already been registered",
      ["error", "email", "Another account already uses that address."],
    ],
    ["Email address is invalid", ["error", "email", "The change failed: Email address is invalid"]],
    ["Boom", ["error", null, "The change failed: Boom"]],
  ])("%s", (message, expected) => {
    expect(answer(emailChangeError(new Error(message)))).toEqual(expected);
  });
});

describe("password change failures", () => {
  it.each([
    [
      "Failed to fetch",
      ["error", null, "The change failed: Connection to Supabase could not be established."],
    ],
    [
      "Current password is incorrect.",
      ["error", "currentPassword", "That is not your current password."],
    ],
    [
      "Invalid nonce or token",
      ["error", "code", "That code is wrong or has expired. Ask for a new one and try again."],
    ],
    [
      "Password is known to be weak",
      ["error", "password", "The change failed: Password is known to be weak"],
    ],
    ["Boom", ["error", null, "The change failed: Boom"]],
  ])("%s", (message, expected) => {
    expect(answer(passwordChangeError(new Error(message)))).toEqual(expected);
  });
});

describe("account deletion failures", () => {
  const http = (body: string) =>
    Object.assign(new Error("Edge Function returned a non-2xx status code"), {
      name: "FunctionsHttpError",
      context: new Response(body, { status: 403 }),
    });
  it.each([
    [
      "the function's error text",
      http(JSON.stringify({ error: "That password is not right." })),
      "That password is not right.",
    ],
    ["a body that does not parse", http("<html>"), "Edge Function returned a non-2xx status code"],
    ["a plain failure", new Error("Network down"), "Network down"],
    ["nothing at all", {}, "The account could not be deleted."],
  ])("%s", async (_what, failure, text) => {
    expect(await deleteAccountErrorText(failure)).toBe(text);
  });
});
