/**
 * What the signed-out forms hold while they are typed in. The page keeps them, so that the
 * address of a sign-in is still in its field after signing out again, and one form can hand its
 * address to another (a new account's to the sign-in, the sign-in's to a reset).
 */
import { useCallback, useState } from "react";

export type Mode = "login" | "register" | "reset";

export type LoginDraft = { email: string; password: string };
export type RegisterDraft = {
  email: string;
  displayName: string;
  password: string;
  confirm: string;
};
export type ResetDraft = {
  stage: "request" | "sent";
  email: string;
  code: string;
  password: string;
  confirm: string;
};

/** The new password and its repetition, as registering and resetting hold them. */
type NewPassword = { password: string; confirm: string };

/** The new-password fields' values and changes, read from and written to such a draft. */
export function newPasswordOf(draft: NewPassword, onDraft: (change: Partial<NewPassword>) => void) {
  return {
    password: draft.password,
    confirm: draft.confirm,
    onPassword: (password: string) => onDraft({ password }),
    onConfirm: (confirm: string) => onDraft({ confirm }),
  };
}

/** Both the new password and its repetition are typed. */
export const newPasswordTyped = (draft: NewPassword): boolean =>
  draft.password !== "" && draft.confirm !== "";

export const EMPTY_LOGIN: LoginDraft = { email: "", password: "" };
export const EMPTY_REGISTER: RegisterDraft = {
  email: "",
  displayName: "",
  password: "",
  confirm: "",
};
export const EMPTY_RESET: ResetDraft = {
  stage: "request",
  email: "",
  code: "",
  password: "",
  confirm: "",
};

/** A draft and a change of some of its fields, applied to the draft as it is by then. */
export function useDraft<T extends object>(initial: T): [T, (change: Partial<T>) => void] {
  const [draft, setDraft] = useState(initial);
  const change = useCallback((part: Partial<T>) => setDraft((d) => ({ ...d, ...part })), []);
  return [draft, change];
}

/** The three signed-out forms' drafts, each with its change. */
export function useSignedOutDrafts() {
  const [login, onLogin] = useDraft(EMPTY_LOGIN);
  const [register, onRegister] = useDraft(EMPTY_REGISTER);
  const [reset, onReset] = useDraft(EMPTY_RESET);
  return { login, onLogin, register, onRegister, reset, onReset };
}
export type SignedOutDrafts = ReturnType<typeof useSignedOutDrafts>;

export const EXAMPLE_EMAIL = "you@example.com";
