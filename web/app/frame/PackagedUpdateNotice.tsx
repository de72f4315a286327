/**
 * The notices of a newer release for a copy the system's package manager installed: the program
 * does not replace itself there, so they say the release is out and who installs it, and offer no
 * install.
 */
import type { RefObject } from "react";
import { Sparkles, X } from "lucide-react";
import { Button } from "../../components/Button";
import { dismissUpdateNotice, PACKAGE_MANAGER_INSTALLS, type Update } from "../update";

export function PackagedUpdatePrompt({
  update,
  own,
  dialog,
}: {
  update: Update;
  own: string | null;
  dialog: RefObject<HTMLDivElement | null>;
}) {
  const dismiss = () => dismissUpdateNotice("prompt", update.version);
  return (
    <div className="update-backdrop" onClick={dismiss}>
      <div
        ref={dialog}
        className="update-dialog card"
        role="dialog"
        aria-modal="true"
        aria-labelledby="update-dialog-title"
        tabIndex={-1}
        onClick={(event) => event.stopPropagation()}
      >
        <span className="update-icon" aria-hidden>
          <Sparkles size={22} />
        </span>
        <h2 id="update-dialog-title" className="update-title">
          Ondri {update.version} is out
        </h2>
        <p className="update-own">You are on {own ?? "an older build"}.</p>
        <p>
          This copy of Ondri was installed by your system&apos;s package manager, so it does not
          replace itself. {PACKAGE_MANAGER_INSTALLS}
        </p>
        {update.notes !== "" ? (
          <div className="update-notes">
            <span className="update-notes-title">What changed</span>
            <p>{update.notes}</p>
          </div>
        ) : null}
        <div className="update-buttons">
          <Button label="Got it" variant="primary" onClick={dismiss} />
        </div>
      </div>
    </div>
  );
}

export function PackagedUpdateBar({
  update,
  barRef,
}: {
  update: Update;
  barRef?: RefObject<HTMLDivElement | null>;
}) {
  return (
    <div ref={barRef} className="update-bar" role="status" aria-live="polite">
      <span className="update-bar-icon" aria-hidden>
        <Sparkles size={15} />
      </span>
      <div className="update-bar-text">
        <span>
          <strong>Ondri {update.version} is out.</strong> {PACKAGE_MANAGER_INSTALLS}
        </span>
      </div>
      <Button
        label="Remind me next time"
        icon={X}
        variant="ghost"
        size="sm"
        iconOnly
        onClick={() => dismissUpdateNotice("bar", update.version)}
      />
    </div>
  );
}
