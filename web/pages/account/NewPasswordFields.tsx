/** A new password and its repetition, as registering, resetting and changing a password ask them. */
import { Field, SecretField } from "../../components/settingsCards";
import { MIN_PASSWORD_LENGTH, type FormField } from "./authForms";

export function NewPasswordFields({
  ids,
  labels = ["New password", "Confirm new password"],
  password,
  confirm,
  onPassword,
  onConfirm,
  confirmPlaceholder,
  invalid,
  disabled,
}: {
  /** The two inputs' ids, which their labels point at. */
  ids: [password: string, confirm: string];
  labels?: [password: string, confirm: string];
  password: string;
  confirm: string;
  onPassword: (password: string) => void;
  onConfirm: (confirm: string) => void;
  confirmPlaceholder?: string;
  invalid: FormField | null;
  disabled: boolean;
}) {
  return (
    <>
      <Field label={labels[0]} htmlFor={ids[0]}>
        <SecretField
          id={ids[0]}
          value={password}
          onChange={onPassword}
          what="password"
          placeholder={`At least ${MIN_PASSWORD_LENGTH} characters`}
          autoComplete="new-password"
          invalid={invalid === "password"}
          disabled={disabled}
        />
      </Field>
      <Field label={labels[1]} htmlFor={ids[1]}>
        <SecretField
          id={ids[1]}
          value={confirm}
          onChange={onConfirm}
          what="password"
          placeholder={confirmPlaceholder}
          autoComplete="new-password"
          invalid={invalid === "confirmPassword"}
          disabled={disabled}
        />
      </Field>
    </>
  );
}
