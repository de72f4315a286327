/** The code a mail sent to the address holds, as resetting and changing a password ask it. */
import { Field, TextField } from "../../components/settingsCards";
import { CODE_LENGTH, type FormField } from "./authForms";

export function CodeField({
  id,
  value,
  onChange,
  invalid,
  disabled,
}: {
  /** The input's id, which its label points at. */
  id: string;
  value: string;
  onChange: (code: string) => void;
  invalid: FormField | null;
  disabled: boolean;
}) {
  return (
    <Field label="Code from the email" htmlFor={id}>
      <TextField
        id={id}
        value={value}
        onChange={onChange}
        placeholder={"0".repeat(CODE_LENGTH)}
        inputMode="numeric"
        autoComplete="one-time-code"
        maxLength={CODE_LENGTH}
        invalid={invalid === "code"}
        disabled={disabled}
      />
    </Field>
  );
}
