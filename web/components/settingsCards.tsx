import { useId, useState, type ReactNode } from "react";
import type { LucideIcon } from "lucide-react";
import { Eye, EyeOff } from "lucide-react";
import "./settingsCards.css";

/** A framed section of the settings and account pages. */
export function SettingsCard({
  icon: Icon,
  title,
  badge,
  description,
  action,
  children,
  footer,
}: {
  icon?: LucideIcon;
  title: string;
  badge?: ReactNode;
  description?: ReactNode;
  action?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
}) {
  const id = useId();
  return (
    <section className="card settings-card" aria-labelledby={id}>
      <header className="settings-card-head">
        {Icon ? (
          <span className="settings-card-icon">
            <Icon size={18} aria-hidden />
          </span>
        ) : null}
        <div className="settings-card-text">
          <h2 className="settings-card-title" id={id}>
            {title}
            {badge ? <span className="settings-card-badge">{badge}</span> : null}
          </h2>
          {description ? <p className="settings-card-description">{description}</p> : null}
        </div>
        {action ? <div className="settings-card-action">{action}</div> : null}
      </header>
      {children ? <div className="settings-card-body">{children}</div> : null}
      {footer ? <footer className="settings-card-footer">{footer}</footer> : null}
    </section>
  );
}

export function SettingsRow({
  title,
  titleId,
  description,
  control,
  children,
  disabled = false,
}: {
  title: ReactNode;
  titleId?: string;
  description?: ReactNode;
  control?: ReactNode;
  children?: ReactNode;
  disabled?: boolean;
}) {
  return (
    <div className={`settings-row ${disabled ? "settings-row-disabled" : ""}`}>
      <div className="settings-row-main">
        <div className="settings-row-text">
          <div className="settings-row-title" id={titleId}>
            {title}
          </div>
          {description ? <div className="settings-row-description">{description}</div> : null}
        </div>
        {control ? <div className="settings-row-control">{control}</div> : null}
      </div>
      {children ? <div className="settings-row-content">{children}</div> : null}
    </div>
  );
}

/** A switch labelled by its row's title. */
export function Toggle({
  checked,
  onChange,
  disabled = false,
  labelledBy,
  label,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
  labelledBy?: string;
  label?: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-labelledby={labelledBy}
      aria-label={labelledBy ? undefined : label}
      disabled={disabled}
      className={`toggle ${checked ? "toggle-on" : ""}`}
      onClick={() => onChange(!checked)}
    >
      <span className="toggle-knob" />
    </button>
  );
}

/** A text shown as a password, with a button that shows it plainly. */
export function SecretField({
  id,
  value,
  onChange,
  what,
  placeholder,
  autoComplete,
  spellCheck = false,
  invalid = false,
  disabled = false,
  label,
  describedBy,
}: {
  id?: string;
  value: string;
  onChange: (value: string) => void;
  what: string;
  placeholder?: string;
  autoComplete?: string;
  spellCheck?: boolean;
  invalid?: boolean;
  disabled?: boolean;
  label?: string;
  describedBy?: string;
}) {
  const [shown, setShown] = useState(false);
  return (
    <span className={`secret-field ${invalid ? "field-invalid" : ""}`}>
      <input
        id={id}
        className="text-input"
        type={shown ? "text" : "password"}
        value={value}
        placeholder={placeholder}
        autoComplete={autoComplete}
        spellCheck={spellCheck}
        aria-invalid={invalid || undefined}
        aria-label={label}
        aria-describedby={describedBy}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value)}
      />
      <button
        type="button"
        className="secret-toggle"
        aria-label={`${shown ? "Hide" : "Show"} ${what}`}
        disabled={disabled}
        onClick={() => setShown((s) => !s)}
      >
        {shown ? <EyeOff size={15} aria-hidden /> : <Eye size={15} aria-hidden />}
      </button>
    </span>
  );
}

export function TextField({
  id,
  value,
  onChange,
  placeholder,
  type = "text",
  autoComplete,
  invalid = false,
  disabled = false,
  readOnly = false,
  inputMode,
  maxLength,
  spellCheck,
  label,
}: {
  id?: string;
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  type?: "text" | "email";
  autoComplete?: string;
  invalid?: boolean;
  disabled?: boolean;
  readOnly?: boolean;
  inputMode?: "numeric" | "email" | "text";
  maxLength?: number;
  spellCheck?: boolean;
  label?: string;
}) {
  return (
    <input
      id={id}
      className={`text-input ${invalid ? "field-invalid" : ""}`}
      type={type}
      value={value}
      placeholder={placeholder}
      autoComplete={autoComplete}
      aria-invalid={invalid || undefined}
      aria-label={label}
      disabled={disabled}
      readOnly={readOnly}
      inputMode={inputMode}
      maxLength={maxLength}
      spellCheck={spellCheck}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

/** A labelled form field. */
export function Field({
  label,
  htmlFor,
  children,
  hint,
}: {
  label: string;
  htmlFor: string;
  children: ReactNode;
  hint?: ReactNode;
}) {
  return (
    <div className="form-field">
      <label className="form-label" htmlFor={htmlFor}>
        {label}
      </label>
      {children}
      {hint ? <div className="form-hint">{hint}</div> : null}
    </div>
  );
}
