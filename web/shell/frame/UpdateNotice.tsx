/** The two notices of a newer release: a prompt at start and a bar above the footer. */
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import { Download, Sparkles, X } from "lucide-react";
import {
  UPDATE_STOPPED,
  dismissUpdateNotice,
  restartIntoUpdate,
  updateProgressPercent,
  useAppUpdate,
  useAppVersion,
  useNoticeDismissed,
} from "../../app/update";
import { Button } from "../../components/Button";
import { Details, FailureAlert } from "../../components/controls";
import { playerError } from "../../app/playerText";
import { formatBytes } from "../../app/format/formatters";
import type { RunningJob } from "../../hooks/useRunningJobs";
import { PackagedUpdateBar, PackagedUpdatePrompt } from "./PackagedUpdateNotice";
import { UpdateDialog } from "./UpdateDialog";

/** Once an update is installed, the restart waits until no job runs, so none is cut off. */
export function useRestartWhenIdle(runningJobs: readonly RunningJob[]): void {
  const { install } = useAppUpdate();
  const idle = runningJobs.length === 0;
  useEffect(() => {
    if (install.phase === "waiting" && idle) void restartIntoUpdate();
  }, [install.phase, idle]);
}

export function UpdatePrompt() {
  const { update, install } = useAppUpdate();
  const dismissed = useNoticeDismissed("prompt", update?.version ?? null);
  const own = useAppVersion();
  const dialog = useRef<HTMLDivElement>(null);
  const shown = update !== null && !dismissed && !install.pending;

  useEffect(() => {
    if (!shown) return;
    dialog.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") dismissUpdateNotice("prompt", update.version);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [shown, update]);

  if (!shown) return null;
  if (update.packageManaged)
    return <PackagedUpdatePrompt update={update} own={own} dialog={dialog} />;
  const dismiss = () => dismissUpdateNotice("prompt", update.version);
  // A failed install brings the dialog back: it says why here, not only in the bar behind it.
  const failed = install.error !== null;
  return (
    <UpdateDialog
      update={update}
      own={own}
      dialog={dialog}
      title={
        failed && install.error?.message !== UPDATE_STOPPED
          ? `Ondri ${update.version} could not be installed`
          : `Ondri ${update.version} is ready`
      }
      body={
        <>
          <p>
            Every release carries fixes for things people have already run into. This app writes
            into your WoW folder, and the game keeps changing what is in one — being on the build
            where that is already handled is worth the half minute.
          </p>
          <p>
            It takes a few seconds. The app replaces itself and restarts;{" "}
            <strong>nothing in your WoW folder is touched</strong>, and your UIs, backups and
            settings are exactly where you left them.
          </p>
        </>
      }
    >
      {failed ? (
        <FailureAlert failure={install.error} fallback="The update could not be installed." />
      ) : null}
      <div className="update-buttons">
        <Button label="Not now" variant="ghost" onClick={dismiss} />
        <Button
          label={failed ? "Try again" : "Install and restart"}
          icon={Download}
          variant="primary"
          onClick={() => void install.run()}
        />
      </div>
    </UpdateDialog>
  );
}

/** The bar's height as a property of the page, which the toasts keep clear of. */
function usePublishedHeight(bar: RefObject<HTMLElement | null>, shown: boolean): void {
  useLayoutEffect(() => {
    const element = bar.current;
    const root = document.documentElement.style;
    if (!shown || element === null) return;
    const publish = () => root.setProperty("--update-bar-height", `${element.offsetHeight}px`);
    publish();
    const watcher = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(publish);
    watcher?.observe(element);
    return () => {
      watcher?.disconnect();
      root.removeProperty("--update-bar-height");
    };
  }, [bar, shown]);
}

export function UpdateBar({ runningJobs }: { runningJobs: readonly RunningJob[] }) {
  const { update, install, progress } = useAppUpdate();
  const dismissed = useNoticeDismissed("bar", update?.version ?? null);
  const bar = useRef<HTMLDivElement>(null);
  const failed = install.failureShown && !install.pending;
  const packaged = update?.packageManaged === true;
  const shown = update !== null && (!dismissed || (!packaged && (install.pending || failed)));
  usePublishedHeight(bar, shown);
  if (!shown || update === null) return null;
  if (packaged) return <PackagedUpdateBar update={update} barRef={bar} />;

  const barFailure = playerError(install.error, "The update could not be installed.");
  const installing = install.phase === "installing";
  const waiting = install.phase === "waiting" && runningJobs.length > 0;
  const jobs = runningJobs.length;
  const percent = updateProgressPercent(progress);
  const stopping = runningJobs.every((job) => job.stopping);
  let text =
    "Installing it replaces this app and restarts it. Nothing in your game folder is touched.";
  if (installing) text = "Downloading it now — the app restarts by itself when it is done.";
  else if (waiting)
    text =
      jobs === 1
        ? "It is installed. The app restarts once the running job has finished, so that job is not cut off halfway."
        : `It is installed. The app restarts once the ${jobs} running jobs have finished, so they are not cut off halfway.`;

  return (
    <div ref={bar} className="update-bar" role="status" aria-live="polite">
      <span className="update-bar-icon" aria-hidden>
        <Sparkles size={15} />
      </span>
      <div className="update-bar-text">
        <span>
          <strong>
            {/* A download the player stopped did not fail: the release is still ready. */}
            {failed && install.error?.message !== UPDATE_STOPPED
              ? `Ondri ${update.version} could not be installed.`
              : `Ondri ${update.version} is ready.`}
          </strong>{" "}
          {text}
        </span>
        {installing && progress ? (
          <span className="update-bar-progress">
            <span
              className="job-bar"
              role="progressbar"
              aria-label="Update download"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={percent}
            >
              <span className="job-bar-fill" style={{ width: `${percent}%` }} />
            </span>
            <span className="update-bar-amount">
              {progress.totalBytes === null ? formatBytes(progress.downloadedBytes) : `${percent}%`}
            </span>
          </span>
        ) : null}
        {failed ? (
          <span className="update-bar-error">
            {barFailure.text}
            <Details text={barFailure.detail} />
          </span>
        ) : null}
      </div>
      {waiting ? (
        <Button
          label={
            stopping
              ? "Stopping…"
              : jobs === 1
                ? "Stop the job and restart"
                : "Stop the jobs and restart"
          }
          variant="danger"
          size="sm"
          loading={stopping}
          onClick={() => {
            for (const job of runningJobs) if (!job.stopping) job.stop();
          }}
        />
      ) : (
        <Button
          label={install.pending ? "Installing…" : "Install and restart"}
          icon={Download}
          variant="primary"
          size="sm"
          loading={install.pending}
          onClick={() => void install.run()}
        />
      )}
      {installing ? (
        <Button
          label={install.stopping ? "Stopping…" : "Stop"}
          variant="ghost"
          size="sm"
          loading={install.stopping}
          onClick={() => {
            // The user chose not to install now: the prompt does not ask again this run.
            dismissUpdateNotice("prompt", update.version);
            void install.stop();
          }}
        />
      ) : null}
      {install.pending ? null : (
        <Button
          label="Remind me next time"
          icon={X}
          variant="ghost"
          size="sm"
          iconOnly
          onClick={() => dismissUpdateNotice("bar", update.version)}
        />
      )}
    </div>
  );
}
