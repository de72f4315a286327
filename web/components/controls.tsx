import { useEffect, useRef, type ReactNode } from "react";
import { AlertCircle, AlertTriangle, CheckCircle2, Info, Loader2 } from "lucide-react";
import { Button } from "./Button";
import { playerError } from "../app/playerText";

export function Spinner({ size = 16, label }: { size?: number; label?: string }) {
  return (
    <span className="spinner" role={label ? "status" : undefined}>
      <Loader2 size={size} className="spin" aria-hidden />
      {label ? <span className="sr-only">{label}</span> : null}
    </span>
  );
}

export function ConfirmRow({
  question,
  confirmLabel,
  tone = "primary",
  busy = false,
  onConfirm,
  onCancel,
}: {
  question: string;
  confirmLabel: string;
  tone?: "primary" | "danger";
  busy?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const row = useRef<HTMLDivElement>(null);
  // The row takes the place of the button that asked for it, so that button's focus is gone:
  // the keyboard lands on Cancel instead of the top of the page.
  useEffect(() => {
    const active = document.activeElement;
    if (active === null || active === document.body) row.current?.querySelector("button")?.focus();
  }, []);
  return (
    <div className="confirm-row" role="group" aria-label={question} ref={row}>
      <span className="confirm-question">{question}</span>
      <Button label="Cancel" variant="ghost" size="sm" disabled={busy} onClick={onCancel} />
      <Button label={confirmLabel} variant={tone} size="sm" loading={busy} onClick={onConfirm} />
    </div>
  );
}

/** The technical text behind a notice told in the player's words, for whoever asks. */
export function Details({ text }: { text: string | null | undefined }) {
  if (!text) return null;
  return (
    <details className="notice-details">
      <summary>Details</summary>
      <span className="selectable">{text}</span>
    </details>
  );
}

/**
 * A failure in the player's words (cause first, the way out beside it), its technical text
 * behind "Details".
 */
export function FailureAlert({
  failure,
  fallback,
  tone = "error",
}: {
  failure: unknown;
  fallback: string;
  tone?: "warning" | "error";
}) {
  const told = playerError(failure, fallback);
  const Icon = tone === "warning" ? AlertTriangle : AlertCircle;
  return (
    <div className={`inline-alert inline-alert-${tone}`} role="alert">
      <Icon size={15} aria-hidden />
      <span>
        {told.text}
        <Details text={told.detail} />
      </span>
    </div>
  );
}

export function InlineAlert({
  children,
  tone = "error",
}: {
  children: ReactNode;
  tone?: "success" | "warning" | "error";
}) {
  const Icon = tone === "success" ? CheckCircle2 : tone === "warning" ? AlertTriangle : AlertCircle;
  return (
    <p className={`inline-alert inline-alert-${tone}`}>
      <Icon size={15} aria-hidden />
      <span>{children}</span>
    </p>
  );
}

export function AppStateNotice({
  message,
  tone = "neutral",
  loading = false,
  action,
}: {
  message: string;
  tone?: "neutral" | "info";
  loading?: boolean;
  action?: ReactNode;
}) {
  const polite = loading || tone === "info";
  return (
    <div
      className={`app-state-notice app-state-${tone}`}
      aria-live={polite ? "polite" : undefined}
      role={polite ? "status" : undefined}
    >
      {loading ? (
        <Loader2 size={15} className="spin" aria-hidden />
      ) : tone === "info" ? (
        <Info size={15} aria-hidden />
      ) : null}
      <span className="app-state-message">{message}</span>
      {action ? <span className="app-state-action">{action}</span> : null}
    </div>
  );
}

export type SegmentOption<T extends string> = { value: T; label: string; count?: number };

export function SegmentedControl<T extends string>({
  options,
  value,
  onChange,
  ariaLabel,
  fit = false,
}: {
  options: SegmentOption<T>[];
  value: T;
  onChange: (value: T) => void;
  ariaLabel: string;
  fit?: boolean;
}) {
  return (
    <div
      className={`segmented ${fit ? "segmented-fit" : ""}`}
      role="tablist"
      aria-label={ariaLabel}
    >
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          role="tab"
          aria-selected={option.value === value}
          className={`segment ${option.value === value ? "segment-active" : ""}`}
          onClick={() => onChange(option.value)}
        >
          <span>{option.label}</span>
          {option.count !== undefined ? (
            <span className="segment-count">{option.count}</span>
          ) : null}
        </button>
      ))}
    </div>
  );
}
