/**
 * Changing the password: the current one and a new one, and the code an old session is asked for
 * before the change goes through.
 */
import { useState } from "react";
import { useAuthContext } from "../../app/session";
import { Button } from "../../components/Button";
import { Field, SecretField, SettingsRow } from "../../components/settingsCards";
import {
  CODE_LENGTH,
  checkNewPassword,
  passwordChangeError,
  type FormAnswer,
  type FormField,
} from "./authForms";
import { CodeField } from "./CodeField";
import { NewPasswordFields } from "./NewPasswordFields";
import type { AccountStatus } from "./status";

type PasswordDraft = { current: string; next: string; confirm: string; code: string | null };

/** The fields an answer about which replaces the rules line under the form. */
const PASSWORD_FIELDS: FormField[] = ["password", "confirmPassword", "currentPassword", "code"];

export function PasswordRow({ status }: { status: AccountStatus }) {
  const auth = useAuthContext();
  const [draft, setDraft] = useState<PasswordDraft | null>(null);
  const [answered, setAnswered] = useState(false);

  const changePassword = () =>
    status.run(async () => {
      const current = draft;
      if (!current) return;
      const answer = (a: FormAnswer) => {
        status.show(a);
        if (a.field && PASSWORD_FIELDS.includes(a.field)) setAnswered(true);
      };
      if (current.current === "")
        return answer({
          tone: "error",
          message: "Enter your current password.",
          field: "currentPassword",
        });
      const problem = checkNewPassword(current.next, current.confirm);
      if (problem) return answer(problem);
      try {
        const code =
          current.code === null || current.code.trim() === "" ? null : current.code.trim();
        const result = await auth.changePassword({
          currentPassword: current.current,
          newPassword: current.next,
          code,
        });
        if (result === "needs-code") {
          setDraft({ ...current, code: "" });
          setAnswered(true);
          status.succeed(
            `This session is more than a day old, so we sent a ${CODE_LENGTH}-digit code to your address. Enter it to finish the change.`,
          );
        } else {
          setDraft(null);
          setAnswered(false);
          status.succeed("Password changed.");
        }
      } catch (failure) {
        answer(passwordChangeError(failure));
      }
    });

  return (
    <SettingsRow
      title="Password"
      description={draft === null ? "••••••••" : undefined}
      control={
        draft === null ? (
          <Button
            label="Change"
            size="sm"
            disabled={status.disabled}
            onClick={() => (
              status.clear(),
              setAnswered(false),
              setDraft({ current: "", next: "", confirm: "", code: null })
            )}
          />
        ) : undefined
      }
    >
      {draft !== null ? (
        <PasswordEditor
          draft={draft}
          onChange={setDraft}
          status={status}
          answered={answered || (draft.code !== null && status.success !== null)}
          onSave={() => void changePassword()}
          onCancel={() => (setDraft(null), status.unmark(), setAnswered(false))}
        />
      ) : null}
    </SettingsRow>
  );
}

function PasswordEditor({
  draft,
  onChange,
  status,
  answered,
  onSave,
  onCancel,
}: {
  draft: PasswordDraft;
  onChange: (draft: PasswordDraft) => void;
  status: AccountStatus;
  /** Something was said about the fields: the rules line gives way to it. */
  answered: boolean;
  onSave: () => void;
  onCancel: () => void;
}) {
  const { busy, disabled, invalid } = status;
  return (
    <form className="account-editor" noValidate onSubmit={(e) => (e.preventDefault(), onSave())}>
      <Field label="Current password" htmlFor="password-current">
        <SecretField
          id="password-current"
          value={draft.current}
          onChange={(current) => onChange({ ...draft, current })}
          what="current password"
          autoComplete="current-password"
          invalid={invalid === "currentPassword"}
          disabled={disabled}
        />
      </Field>
      <NewPasswordFields
        ids={["password-next", "password-confirm"]}
        password={draft.next}
        confirm={draft.confirm}
        onPassword={(next) => onChange({ ...draft, next })}
        onConfirm={(confirm) => onChange({ ...draft, confirm })}
        invalid={invalid}
        disabled={disabled}
      />
      {draft.code !== null ? (
        <CodeField
          id="password-code"
          value={draft.code}
          onChange={(code) => onChange({ ...draft, code })}
          invalid={invalid}
          disabled={disabled}
        />
      ) : null}
      {answered ? null : (
        <p className="account-note">Needs a lowercase letter, an uppercase letter and a digit.</p>
      )}
      <div className="account-actions">
        <button
          type="submit"
          className="btn btn-primary btn-sm"
          disabled={disabled}
          aria-busy={busy || undefined}
        >
          <span className="btn-label">{busy ? "Saving..." : "Change password"}</span>
        </button>
        <Button label="Cancel" variant="ghost" size="sm" disabled={busy} onClick={onCancel} />
      </div>
    </form>
  );
}
