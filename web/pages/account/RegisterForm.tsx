/** Creating an account: an address, an optional display name and a new password. */
import { useAuthContext } from "../../app/session";
import { Field, TextField } from "../../components/settingsCards";
import {
  REGISTRATION_SENT,
  REGISTRATION_SIGNED_IN,
  checkNewPassword,
  registrationError,
} from "./authForms";
import { newPasswordOf, newPasswordTyped, type RegisterDraft } from "./drafts";
import { EmailField } from "./EmailField";
import { NewPasswordFields } from "./NewPasswordFields";
import type { AccountStatus } from "./status";
import { SubmitButton } from "./SubmitButton";

export function RegisterForm({
  draft,
  onDraft,
  status,
  onRegistered,
}: {
  draft: RegisterDraft;
  onDraft: (change: Partial<RegisterDraft>) => void;
  status: AccountStatus;
  /** Back to signing in, with the new account's address. */
  onRegistered: (email: string) => void;
}) {
  const auth = useAuthContext();
  const { busy, disabled, invalid } = status;
  const signUp = () =>
    status.run(async () => {
      const problem = checkNewPassword(draft.password, draft.confirm);
      if (problem) return status.show(problem);
      try {
        const { signedIn } = await auth.signUp({
          email: draft.email.trim(),
          password: draft.password,
          displayName: draft.displayName.trim() || null,
        });
        onDraft({ password: "", confirm: "" });
        onRegistered(draft.email.trim());
        // A backend that asks no confirmation signs the new account in at once; a
        // new session cannot be an address that had an account, so saying so reveals nothing.
        status.succeed(signedIn ? REGISTRATION_SIGNED_IN : REGISTRATION_SENT);
      } catch (failure) {
        status.show(registrationError(failure));
      }
    });
  return (
    <form
      className="account-fields"
      noValidate
      onSubmit={(e) => (e.preventDefault(), void signUp())}
    >
      <EmailField
        id="register-email"
        value={draft.email}
        onChange={(email) => onDraft({ email })}
        invalid={invalid}
        disabled={disabled}
      />
      <Field label="Display name" htmlFor="register-name">
        <TextField
          id="register-name"
          value={draft.displayName}
          onChange={(displayName) => onDraft({ displayName })}
          placeholder="Optional"
          autoComplete="nickname"
          disabled={disabled}
        />
      </Field>
      <NewPasswordFields
        ids={["register-password", "register-confirm"]}
        labels={["Password", "Confirm password"]}
        {...newPasswordOf(draft, onDraft)}
        confirmPlaceholder="Repeat password"
        invalid={invalid}
        disabled={disabled}
      />
      <SubmitButton
        label={busy ? "Creating account..." : "Create account"}
        busy={busy}
        disabled={disabled || draft.email.trim() === "" || !newPasswordTyped(draft)}
      />
    </form>
  );
}
