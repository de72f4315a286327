import { useEffect, useRef, type ReactNode, type RefObject } from "react";
import { ArrowLeft, ArrowRight, Check, RefreshCw } from "lucide-react";
import { Button } from "../Button";
import { AppStateNotice, ConfirmRow, Spinner } from "../controls";
import { PageContainer, PageHeader } from "../Page";
import { formatRelativeTime } from "../../app/format/formatters";
import { WowInstallationPicker } from "../WowInstallationPicker";
import { useRovingFocus } from "../rovingFocus";
import type { WowInstallation } from "../../app/commands";
import type { SettingsCategory } from "../../app/commands";
import { SETTINGS_CATEGORIES, type WizardStep } from "./steps";

export function Stepper({
  steps,
  activeIndex,
  complete = false,
  ariaLabel,
}: {
  steps: WizardStep[];
  activeIndex: number;
  complete?: boolean;
  ariaLabel: string;
}) {
  return (
    <ol className="stepper card" aria-label={ariaLabel}>
      {steps.map((step, index) => {
        const done = complete || index < activeIndex;
        const current = !complete && index === activeIndex;
        const prevDone = index > 0 && (complete || index - 1 < activeIndex);
        const state = done ? "done" : current ? "current" : "todo";
        return (
          <li
            key={step.id}
            className={`step step-${state}`}
            aria-current={current ? "step" : undefined}
          >
            <div className="step-track">
              <span
                className={`step-line ${index === 0 ? "step-line-hidden" : done ? "line-done" : current ? "line-current" : ""}`}
              />
              <span className="step-circle">
                {done ? <Check size={13} strokeWidth={3} aria-hidden /> : index + 1}
              </span>
              <span
                className={`step-line ${index === steps.length - 1 ? "step-line-hidden" : done ? "line-done" : ""}`}
                data-prev-done={prevDone || undefined}
              />
            </div>
            <span className="step-title">{step.title}</span>
            {step.description ? <span className="step-description">{step.description}</span> : null}
          </li>
        );
      })}
    </ol>
  );
}

const CONTROLS =
  'input:not([disabled]), select:not([disabled]), textarea:not([disabled]), button:not([disabled]), a[href], summary, [tabindex="0"]';

/**
 * When a step opens, puts the keyboard on its first control, so that a keyboard starts in the
 * step instead of behind the sidebar. A step that is still reading what it shows (`reading`, or
 * no control yet) gets its focus once it has read; a player who has meanwhile put the focus
 * elsewhere keeps it. A wizard held back (no installation yet) opens its step when let through.
 */
function useFirstControlFocus(
  content: RefObject<HTMLDivElement | null>,
  step: string,
  blocked: boolean,
  reading: boolean,
) {
  // What had the focus when the step opened: anything else by the time it has read, the player
  // chose.
  const opened = useRef<Element | null>(null);
  useEffect(() => {
    opened.current = document.activeElement;
  }, [step]);
  useEffect(() => {
    const root = content.current;
    if (!root || reading) return;
    const before = opened.current;
    const focusFirst = () => {
      const active = document.activeElement;
      if (active !== before && active !== null && active !== document.body) return true;
      const first = root.querySelector<HTMLElement>(CONTROLS);
      if (!first) return false;
      first.focus({ preventScroll: true });
      return true;
    };
    if (focusFirst()) return;
    const observer = new MutationObserver(() => {
      if (focusFirst()) observer.disconnect();
    });
    observer.observe(root, { childList: true, subtree: true });
    const stop = setTimeout(() => observer.disconnect(), 5000);
    return () => {
      observer.disconnect();
      clearTimeout(stop);
    };
  }, [content, step, blocked, reading]);
}

export function WizardShell({
  title,
  description,
  steps,
  step,
  complete = false,
  blockedMessage = null,
  reading = false,
  children,
  footer,
}: {
  title: string;
  description?: string;
  steps: WizardStep[];
  step: string;
  complete?: boolean;
  blockedMessage?: string | null;
  /** The step is still reading what it shows: the keyboard waits for it. */
  reading?: boolean;
  children?: ReactNode;
  footer?: ReactNode;
}) {
  const activeIndex = Math.max(
    0,
    steps.findIndex((s) => s.id === step),
  );
  const content = useRef<HTMLDivElement>(null);
  useFirstControlFocus(content, step, Boolean(blockedMessage), reading);
  return (
    <PageContainer fill>
      <PageHeader title={title} description={description} />
      <Stepper
        steps={steps}
        activeIndex={activeIndex}
        complete={complete}
        ariaLabel={`${title} progress`}
      />
      {blockedMessage ? (
        <AppStateNotice message={blockedMessage} tone="info" />
      ) : (
        <>
          <div className="wizard-content" ref={content}>
            {children}
          </div>
          {footer}
        </>
      )}
    </PageContainer>
  );
}

export function WizardPanel({
  title,
  description,
  action,
  children,
}: {
  title: string;
  description?: ReactNode;
  action?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <section className="card wizard-panel">
      <div className="wizard-panel-head">
        <div>
          <h2 className="panel-title">{title}</h2>
          {description ? <p className="panel-description">{description}</p> : null}
        </div>
        {action ? <div className="wizard-panel-action">{action}</div> : null}
      </div>
      {children}
    </section>
  );
}

export function InstallationPanel({
  title,
  description,
  installations,
  selectedGamePath,
  pending = false,
  scanStatus = null,
  lastScannedAt = null,
  onSelect,
  onRefresh,
  children,
}: {
  title: string;
  description?: ReactNode;
  installations: WowInstallation[];
  selectedGamePath: string | null;
  pending?: boolean;
  scanStatus?: string | null;
  lastScannedAt?: string | number | Date | null;
  onSelect: (gamePath: string) => void;
  onRefresh: () => void;
  children?: ReactNode;
}) {
  return (
    <WizardPanel
      title={title}
      description={description}
      action={
        <Button
          label={pending ? "Scanning…" : "Refresh"}
          icon={RefreshCw}
          variant="ghost"
          size="sm"
          loading={pending}
          disabled={pending || selectedGamePath === null}
          onClick={onRefresh}
        />
      }
    >
      {scanStatus ? (
        <p className="status-line">
          <Spinner size={13} /> {scanStatus}
        </p>
      ) : null}
      {selectedGamePath === null ? (
        <div className="empty-line">
          <strong>No installation selected</strong>
          <span>Detect or add a World of Warcraft installation in Settings.</span>
        </div>
      ) : (
        <WowInstallationPicker
          installations={installations}
          selectedGamePath={selectedGamePath}
          disabled={pending}
          onSelect={onSelect}
        />
      )}
      {pending ? (
        <p className="muted-line">Reading this installation…</p>
      ) : lastScannedAt !== null ? (
        <p className="muted-line">Scanned {formatRelativeTime(lastScannedAt)}</p>
      ) : null}
      {children}
    </WizardPanel>
  );
}

export type ConfirmConfig = {
  active: boolean;
  question: string;
  confirmLabel: string;
  tone?: "primary" | "danger";
  busy?: boolean;
  request: () => void;
  onConfirm: () => void;
  onCancel: () => void;
};

export function WizardFooter({
  hint,
  busyMessage = null,
  backLabel = "Back",
  onBack,
  continueLabel,
  canContinue,
  onContinue,
  confirm,
}: {
  hint?: ReactNode;
  busyMessage?: string | null;
  backLabel?: string;
  onBack?: () => void;
  continueLabel: string;
  canContinue: boolean;
  onContinue: () => void;
  confirm?: ConfirmConfig;
}) {
  return (
    <footer className="wizard-footer">
      <div className="wizard-footer-hint">
        {busyMessage ? (
          <span className="status-line" aria-live="polite">
            <Spinner size={14} /> {busyMessage}
          </span>
        ) : (
          (hint ?? null)
        )}
      </div>
      <div className="wizard-footer-actions">
        {onBack ? (
          <Button label={backLabel} icon={ArrowLeft} variant="ghost" onClick={onBack} />
        ) : null}
        {confirm?.active ? (
          <ConfirmRow
            question={confirm.question}
            confirmLabel={confirm.confirmLabel}
            tone={confirm.tone ?? "primary"}
            busy={confirm.busy ?? false}
            onConfirm={confirm.onConfirm}
            onCancel={confirm.onCancel}
          />
        ) : (
          <Button
            label={continueLabel}
            trailingIcon={ArrowRight}
            variant="primary"
            className="btn-gradient"
            disabled={!canContinue}
            onClick={confirm ? confirm.request : onContinue}
          />
        )}
      </div>
    </footer>
  );
}

export function SettingsCategoryPicker({
  selected,
  onChange,
  hint,
  available = null,
  unavailableReason = "This character has none of these to copy.",
  disabled = false,
  embedded = false,
}: {
  selected: SettingsCategory[];
  onChange: (next: SettingsCategory[]) => void;
  hint?: ReactNode;
  available?: SettingsCategory[] | null;
  unavailableReason?: string;
  disabled?: boolean;
  embedded?: boolean;
}) {
  const keys = useRovingFocus<HTMLDivElement>();
  const toggles = (
    <div
      className={embedded ? "category-list category-embedded" : "category-list"}
      role="group"
      aria-label="Which game settings come along"
      {...keys}
    >
      {SETTINGS_CATEGORIES.map((category) => {
        const usable = available === null || available.includes(category.value);
        const on = usable && selected.includes(category.value);
        return (
          <label
            key={category.value}
            className={`category ${usable ? "" : "category-off"}`}
            title={usable ? undefined : unavailableReason}
          >
            <input
              type="checkbox"
              role="switch"
              checked={on}
              disabled={disabled || !usable}
              onChange={() =>
                onChange(
                  on
                    ? selected.filter((value) => value !== category.value)
                    : [...selected, category.value],
                )
              }
            />
            <span className="category-text">
              <span className="category-label">
                {category.label}
                {category.personal ? <span className="badge">Personal</span> : null}
              </span>
              <span className="category-description">
                {usable ? category.description : unavailableReason}
              </span>
            </span>
          </label>
        );
      })}
    </div>
  );
  if (embedded)
    return hint ? (
      <>
        <p className="muted-line">{hint}</p>
        {toggles}
      </>
    ) : (
      toggles
    );
  const count = SETTINGS_CATEGORIES.filter((c) => selected.includes(c.value)).length;
  return (
    <WizardPanel
      title="What comes along"
      description={hint}
      action={
        <span className="muted-line">{`${count} of ${SETTINGS_CATEGORIES.length} selected`}</span>
      }
    >
      {toggles}
    </WizardPanel>
  );
}
