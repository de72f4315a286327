/**
 * The notices of a newer release for a copy the system's package manager installed: the program
 * does not replace itself there, so they say the release is out and who installs it, and offer no
 * install.
 */
import type { RefObject } from "react";
import { Sparkles, X } from "lucide-react";
import { Button } from "../../components/Button";
import { UpdateDialog } from "./UpdateDialog";
import { dismissUpdateNotice, PACKAGE_MANAGER_INSTALLS, type Update } from "../../app/update";

export function PackagedUpdatePrompt({
  update,
  own,
  dialog,
}: {
  update: Update;
  own: string | null;
  dialog: RefObject<HTMLDivElement | null>;
}) {
  return (
    <UpdateDialog
      update={update}
      own={own}
      dialog={dialog}
      title={`Ondri ${update.version} is out`}
      body={
        <p>
          This copy of Ondri was installed by your system&apos;s package manager, so it does not
          replace itself. {PACKAGE_MANAGER_INSTALLS}
        </p>
      }
    >
      <div className="update-buttons">
        <Button
          label="Got it"
          variant="primary"
          onClick={() => dismissUpdateNotice("prompt", update.version)}
        />
      </div>
    </UpdateDialog>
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
