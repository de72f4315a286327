/** An email address input with its label, as signing in, registering, resetting and changing the address ask it. */
import { Field, TextField } from "../../components/settingsCards";
import type { FormField } from "./authForms";
import { EXAMPLE_EMAIL } from "./drafts";

export function EmailField({
  id,
  label = "Email",
  value,
  onChange,
  invalid,
  disabled,
  readOnly,
}: {
  /** The input's id, which its label points at. */
  id: string;
  label?: string;
  value: string;
  onChange: (email: string) => void;
  invalid: FormField | null;
  disabled: boolean;
  readOnly?: boolean;
}) {
  return (
    <Field label={label} htmlFor={id}>
      <TextField
        id={id}
        type="email"
        value={value}
        onChange={onChange}
        placeholder={EXAMPLE_EMAIL}
        autoComplete="email"
        invalid={invalid === "email"}
        disabled={disabled}
        readOnly={readOnly}
      />
    </Field>
  );
}
