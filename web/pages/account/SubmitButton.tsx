/** A form's full-width submit button: held while its request runs. */
export function SubmitButton({
  label,
  busy,
  disabled,
}: {
  label: string;
  busy: boolean;
  disabled: boolean;
}) {
  return (
    <button
      type="submit"
      className="btn btn-primary btn-md btn-full"
      disabled={disabled || busy}
      aria-busy={busy || undefined}
    >
      <span className="btn-label">{label}</span>
    </button>
  );
}
