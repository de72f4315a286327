/** Signing in with an address and a password, and the way to a reset when it is forgotten. */
import { useAuthContext } from "../../app/session";
import { Field, SecretField } from "../../components/settingsCards";
import { signInErrorText } from "./authForms";
import { EmailField } from "./EmailField";
import type { LoginDraft } from "./drafts";
import type { AccountStatus } from "./status";
import { SubmitButton } from "./SubmitButton";

export function SignInForm({
  draft,
  onDraft,
  remember,
  onRemember,
  status,
  onForgot,
}: {
  draft: LoginDraft;
  onDraft: (change: Partial<LoginDraft>) => void;
  remember: boolean;
  onRemember: (remember: boolean) => void;
  status: AccountStatus;
  /** The reset form, given the address typed here. */
  onForgot: (email: string) => void;
}) {
  const auth = useAuthContext();
  const { busy, disabled, invalid } = status;
  const signIn = () =>
    status.run(async () => {
      try {
        await auth.signIn({
          email: draft.email.trim(),
          password: draft.password,
          rememberMe: remember,
        });
        onDraft({ password: "" });
        status.succeed("Login successful.");
      } catch (failure) {
        status.fail(signInErrorText(failure));
      }
    });
  return (
    <form
      className="account-fields"
      noValidate
      onSubmit={(e) => (e.preventDefault(), void signIn())}
    >
      <EmailField
        id="login-email"
        value={draft.email}
        onChange={(email) => onDraft({ email })}
        invalid={invalid}
        disabled={disabled}
      />
      <Field label="Password" htmlFor="login-password">
        <SecretField
          id="login-password"
          value={draft.password}
          onChange={(password) => onDraft({ password })}
          what="password"
          placeholder="Your password"
          autoComplete="current-password"
          invalid={invalid === "password"}
          disabled={disabled}
        />
      </Field>
      <label className="checkbox-line">
        <input
          type="checkbox"
          checked={remember}
          disabled={disabled}
          onChange={(e) => onRemember(e.target.checked)}
        />
        <span>Stay signed in on this device</span>
      </label>
      <SubmitButton
        label={busy ? "Signing in..." : "Sign in"}
        busy={busy}
        disabled={disabled || draft.email.trim() === "" || draft.password === ""}
      />
      <button
        type="button"
        className="link-button"
        disabled={disabled}
        onClick={() => (status.clear(), onForgot(draft.email))}
      >
        Forgot your password?
      </button>
    </form>
  );
}
