/** A forgotten password: a code sent to the address, then the code and a new password. */
import { useAuthContext } from "../../app/session";
import { CODE_LENGTH, checkNewPassword, passwordResetError } from "./authForms";
import { CodeField } from "./CodeField";
import { EmailField } from "./EmailField";
import { newPasswordOf, newPasswordTyped, type ResetDraft } from "./drafts";
import { NewPasswordFields } from "./NewPasswordFields";
import type { AccountStatus } from "./status";
import { SubmitButton } from "./SubmitButton";

export function ResetForm({
  draft,
  onDraft,
  status,
  onDone,
}: {
  draft: ResetDraft;
  onDraft: (change: Partial<ResetDraft>) => void;
  status: AccountStatus;
  /** The password is set and its session signed in. */
  onDone: () => void;
}) {
  const auth = useAuthContext();
  const { busy, disabled, invalid } = status;

  const requestReset = () =>
    status.run(async () => {
      try {
        await auth.requestPasswordReset(draft.email.trim());
        onDraft({ stage: "sent" });
        status.succeed(
          `If that address has an account, a ${CODE_LENGTH}-digit code is on its way.`,
        );
      } catch (failure) {
        status.show(passwordResetError(failure));
      }
    });

  const completeReset = () =>
    status.run(async () => {
      const problem = checkNewPassword(draft.password, draft.confirm);
      if (problem) return status.show(problem);
      try {
        await auth.completePasswordReset({
          email: draft.email.trim(),
          code: draft.code.trim(),
          password: draft.password,
        });
        onDraft({ stage: "request", code: "", password: "", confirm: "" });
        onDone();
        status.succeed("Password changed. You are signed in.");
      } catch (failure) {
        status.show(passwordResetError(failure));
      }
    });

  return (
    <form
      className="account-fields"
      noValidate
      onSubmit={(e) => (
        e.preventDefault(),
        void (draft.stage === "request" ? requestReset() : completeReset())
      )}
    >
      <EmailField
        id="reset-email"
        value={draft.email}
        onChange={(email) => onDraft({ email })}
        invalid={invalid}
        disabled={disabled}
        readOnly={draft.stage === "sent"}
      />
      {draft.stage === "request" ? (
        <SubmitButton
          label={busy ? "Sending..." : "Send reset code"}
          busy={busy}
          disabled={disabled || draft.email.trim() === ""}
        />
      ) : (
        <>
          <CodeField
            id="reset-code"
            value={draft.code}
            onChange={(code) => onDraft({ code })}
            invalid={invalid}
            disabled={disabled}
          />
          <NewPasswordFields
            ids={["reset-password", "reset-confirm"]}
            {...newPasswordOf(draft, onDraft)}
            confirmPlaceholder="Repeat password"
            invalid={invalid}
            disabled={disabled}
          />
          <SubmitButton
            label={busy ? "Setting password..." : "Set new password"}
            busy={busy}
            disabled={disabled || draft.code.trim() === "" || !newPasswordTyped(draft)}
          />
          <button
            type="button"
            className="link-button"
            disabled={disabled}
            onClick={() => void requestReset()}
          >
            Send a new code
          </button>
        </>
      )}
    </form>
  );
}
