/**
 * The editor's footer: back and leave on every step, next until the review, and there the ways
 * to keep the UI: save it, build a file, or put it online, the publish button split into its
 * main action and the other way onto the listing.
 */
import { useEffect, useRef, useState, type FocusEvent, type KeyboardEvent } from "react";
import { ArrowLeft, ArrowRight, ChevronDown } from "lucide-react";
import { Button } from "../../components/Button";
import { ConfirmRow } from "../../components/controls";
import type { PublishAction, PublishButtons } from "./rules";

function SplitButton({
  buttons,
  disabled,
  busy,
  onAction,
}: {
  buttons: PublishButtons;
  disabled: boolean;
  busy: boolean;
  onAction: (action: PublishAction) => void;
}) {
  const [open, setOpen] = useState(false);
  const group = useRef<HTMLDivElement>(null);
  const { main, menu } = buttons;
  useEffect(() => {
    if (open) group.current?.querySelector<HTMLButtonElement>("[role=menuitem]")?.focus();
  }, [open]);
  const onBlur = (event: FocusEvent) => {
    if (!group.current?.contains(event.relatedTarget)) setOpen(false);
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Escape" && open) {
      event.stopPropagation();
      setOpen(false);
      group.current?.querySelector<HTMLButtonElement>(".profile-editor-split-toggle")?.focus();
    }
  };
  return (
    <div className="profile-editor-split" ref={group} onBlur={onBlur} onKeyDown={onKey}>
      <Button
        label={main.label}
        variant="primary"
        className="btn-gradient profile-editor-split-main"
        disabled={disabled}
        loading={busy}
        onClick={() => onAction(main.action)}
      />
      {menu ? (
        <>
          <Button
            label="The other way onto this listing"
            icon={ChevronDown}
            iconOnly
            variant="primary"
            className="btn-gradient profile-editor-split-toggle"
            disabled={disabled}
            ariaHasPopup="menu"
            ariaExpanded={open}
            onClick={() => setOpen((o) => !o)}
          />
          {open ? (
            <div
              className="profile-editor-menu"
              role="menu"
              aria-label="The other way onto this listing"
            >
              <button
                type="button"
                role="menuitem"
                className="profile-editor-menu-item"
                onClick={() => {
                  setOpen(false);
                  onAction(menu.action);
                }}
              >
                {menu.label}
              </button>
            </div>
          ) : null}
        </>
      ) : null}
    </div>
  );
}

export type EditorFooterProps = {
  first: boolean;
  review: boolean;
  onBack: () => void;
  onNext: () => void;
  unsaved: boolean;
  leaveDisabled: boolean;
  onLeave: () => void;
  /** "Save as draft", "Save", or none while the UI has a listing. */
  saveLabel: string | null;
  saving: boolean;
  saveDisabled: boolean;
  onSave: () => void;
  building: boolean;
  buildDisabled: boolean;
  onBuild: () => void;
  /** Null when the UI cannot go online again (moderation removed its listing). */
  publish: PublishButtons | null;
  publishing: boolean;
  publishDisabled: boolean;
  onPublish: (action: PublishAction) => void;
};

export function EditorFooter(props: EditorFooterProps) {
  const [asking, setAsking] = useState(false);
  return (
    <footer className="wizard-footer profile-editor-footer">
      <div className="profile-editor-footer-start">
        <Button
          label="Back"
          icon={ArrowLeft}
          variant="ghost"
          disabled={props.first}
          onClick={props.onBack}
        />
        {asking ? (
          <ConfirmRow
            question="Leave without saving your changes?"
            confirmLabel="Discard"
            tone="danger"
            onConfirm={() => {
              setAsking(false);
              props.onLeave();
            }}
            onCancel={() => setAsking(false)}
          />
        ) : (
          <Button
            label={props.unsaved ? "Discard changes" : "Close without saving"}
            variant="ghost"
            disabled={props.leaveDisabled}
            onClick={() => (props.unsaved ? setAsking(true) : props.onLeave())}
          />
        )}
      </div>
      <div className="profile-editor-footer-end">
        {props.review ? (
          <>
            {props.saveLabel ? (
              <Button
                label={props.saveLabel}
                loading={props.saving}
                disabled={props.saveDisabled}
                onClick={props.onSave}
              />
            ) : null}
            <Button
              label="Save as file"
              loading={props.building}
              disabled={props.buildDisabled}
              onClick={props.onBuild}
            />
            {props.publish ? (
              <SplitButton
                buttons={props.publish}
                disabled={props.publishDisabled}
                busy={props.publishing}
                onAction={props.onPublish}
              />
            ) : null}
          </>
        ) : (
          <Button
            label="Next"
            trailingIcon={ArrowRight}
            variant="primary"
            className="btn-gradient"
            onClick={props.onNext}
          />
        )}
      </div>
    </footer>
  );
}
