/**
 * What the account page says and whether it is working: one line of success, one of error, the
 * field the error is about, and a busy flag that holds every form while a request runs. One for
 * the whole page, so that a message outlives the form that caused it (a sign-in's "Login
 * successful." shows on the account it opened).
 */
import { useState } from "react";
import type { AuthContextValue } from "../../app/session";
import { InlineAlert } from "../../components/controls";
import type { FormAnswer, FormField } from "./authForms";

type Messages = { success: string | null; error: string | null; invalid: FormField | null };
const NONE: Messages = { success: null, error: null, invalid: null };

export type AccountStatus = {
  busy: boolean;
  success: string | null;
  /** The page's own error, else the session's last one. */
  error: string | null;
  invalid: FormField | null;
  /** No backend, a session still starting, or a request running. */
  disabled: boolean;
  clear(): void;
  show(answer: FormAnswer): void;
  succeed(message: string): void;
  fail(message: string): void;
  unmark(): void;
  /** Clears what was said, then holds the forms while `action` runs. */
  run(action: () => Promise<void>): Promise<void>;
};

export function useAccountStatus(auth: AuthContextValue): AccountStatus {
  const [busy, setBusy] = useState(false);
  const [messages, setMessages] = useState<Messages>(NONE);
  const clear = () => {
    setMessages(NONE);
    auth.clearLastError();
  };
  return {
    busy,
    success: messages.success,
    error: messages.error ?? auth.lastError,
    invalid: messages.invalid,
    disabled: !auth.hasConfig || auth.isInitializing || busy,
    clear,
    show: (answer) =>
      setMessages((m) =>
        answer.tone === "status"
          ? { ...m, success: answer.message, invalid: answer.field }
          : { ...m, error: answer.message, invalid: answer.field },
      ),
    succeed: (message) => setMessages((m) => ({ ...m, success: message })),
    fail: (message) => setMessages((m) => ({ ...m, error: message })),
    unmark: () => setMessages((m) => ({ ...m, invalid: null })),
    run: async (action) => {
      clear();
      setBusy(true);
      try {
        await action();
      } finally {
        setBusy(false);
      }
    },
  };
}

export function Notices({ status }: { status: AccountStatus }) {
  return (
    <div className="account-notices" aria-live="polite">
      {status.success ? <InlineAlert tone="success">{status.success}</InlineAlert> : null}
      {status.error ? <InlineAlert tone="error">{status.error}</InlineAlert> : null}
    </div>
  );
}
