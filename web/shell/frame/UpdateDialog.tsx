/** The frame both prompts of a newer release share: the dialog, its heading and the release notes. */
import type { ReactNode, RefObject } from "react";
import { Sparkles } from "lucide-react";
import { dismissUpdateNotice, type Update } from "../../app/update";

export function UpdateDialog({
  update,
  own,
  dialog,
  title,
  body,
  children,
}: {
  update: Update;
  own: string | null;
  dialog: RefObject<HTMLDivElement | null>;
  title: string;
  /** What stands above the release notes. */
  body: ReactNode;
  /** What stands below them: a failure, the buttons. */
  children: ReactNode;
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
          {title}
        </h2>
        <p className="update-own">You are on {own ?? "an older build"}.</p>
        {body}
        {update.notes !== "" ? (
          <div className="update-notes">
            <span className="update-notes-title">What changed</span>
            <p>{update.notes}</p>
          </div>
        ) : null}
        {children}
      </div>
    </div>
  );
}
