/**
 * History: every import, export and clone that ran, with how it ended, and the restore point it
 * took, which can be put back from here. The page shows a record; clearing it deletes no file.
 */
import { useState, type ReactNode } from "react";
import { Archive, Copy, FolderInput, RotateCcw, type LucideIcon } from "lucide-react";
import type { ActivityEntry, ActivityKind } from "../app/activityLog";
import { errorMessage } from "../app/errors";
import { installationKey } from "../app/queryKeys";
import { usePageTitle } from "../app/pageTitle";
import { Button } from "../components/Button";
import { AppStateNotice, ConfirmRow, InlineAlert, SegmentedControl } from "../components/controls";
import { PageContainer, PageHeader } from "../components/Page";
import { installationLabel, useInstallationState } from "../hooks/installations";
import { useLocalRestorePoints } from "../hooks/restorePoints";
import { useActivityLog } from "../hooks/useActivityLog";
import { useRestoreBackup } from "../hooks/useRestoreBackup";
import {
  FILTERS,
  KIND_BADGES,
  backupState,
  filterCount,
  filterEntries,
  metaLine,
  restoreTexts,
  type HistoryFilter,
} from "./history/historyRows";

const KIND_ICONS: Record<ActivityKind, LucideIcon> = {
  import: FolderInput,
  export: Archive,
  clone: Copy,
};

const OUTCOME_TONES = { completed: "success", cancelled: "muted", failed: "error" } as const;

function HistoryRow({
  entry,
  meta,
  restore,
}: {
  entry: ActivityEntry;
  meta: string;
  restore: ReactNode;
}) {
  const Icon = KIND_ICONS[entry.kind];
  return (
    <li className="history-row">
      <span
        className={`history-icon tone-${entry.undoneAt !== undefined ? "muted" : OUTCOME_TONES[entry.outcome]}`}
      >
        <Icon size={18} aria-hidden />
      </span>
      <div className="history-text">
        <div className="history-title">
          <span className="history-name">{entry.title}</span>
          <span className="badge">{KIND_BADGES[entry.kind]}</span>
          {entry.undoneAt !== undefined ? (
            <span className="history-outcome tone-muted">Undone</span>
          ) : entry.outcome === "cancelled" ? (
            <span className="history-outcome tone-muted">Stopped</span>
          ) : entry.outcome === "failed" ? (
            <span className="history-outcome tone-error">Failed</span>
          ) : null}
        </div>
        <div className="history-detail">{entry.detail}</div>
        <div className="muted-line">{meta}</div>
        {entry.errorMessage ? <div className="history-error">{entry.errorMessage}</div> : null}
      </div>
      {restore ? <div className="history-actions">{restore}</div> : null}
    </li>
  );
}

export default function HistoryPage() {
  usePageTitle("History");
  const { entries, clear } = useActivityLog();
  const installation = useInstallationState();
  const installations = installation.installations;
  const gamePath = installation.selectedGamePath;
  // Every known installation's restore points: an entry is read against its own installation,
  // so its Undo stays whichever installation is selected.
  const knownPaths = installations.map((i) => i.gamePath);
  const backups = useLocalRestorePoints(knownPaths);
  const restore = useRestoreBackup(gamePath);
  // Named on each line once the log or the PC holds more than one installation.
  const mixed =
    installations.length > 1 || new Set(entries.map((e) => installationKey(e.gamePath))).size > 1;
  const [filter, setFilter] = useState<HistoryFilter>("all");
  const [clearing, setClearing] = useState(false);
  const [confirmingId, setConfirmingId] = useState<string | null>(null);
  const shown = filterEntries(entries, filter);

  return (
    <PageContainer>
      <PageHeader
        title="History"
        description="Every import, export and clone this app has run — including the ones that failed."
        actions={
          clearing ? (
            <ConfirmRow
              question="Forget all of it?"
              confirmLabel="Clear history"
              tone="danger"
              onConfirm={() => {
                clear();
                setClearing(false);
              }}
              onCancel={() => setClearing(false)}
            />
          ) : (
            <Button
              label="Clear"
              variant="ghost"
              size="sm"
              disabled={entries.length === 0}
              onClick={() => setClearing(true)}
            />
          )
        }
      />
      <p className="muted-line history-note">
        This is a record, not the files. Clearing it removes no backup and no package.
      </p>
      {entries.length > 0 ? (
        <SegmentedControl
          ariaLabel="Filter history by what was done"
          options={FILTERS.map((f) => ({ ...f, count: filterCount(entries, f.value) }))}
          value={filter}
          onChange={setFilter}
        />
      ) : null}
      {restore.isError ? (
        <InlineAlert>
          {errorMessage(restore.error, "The restore point could not be applied.")}
        </InlineAlert>
      ) : null}
      {entries.length === 0 ? (
        <AppStateNotice message="Nothing yet. Once you import, export or clone a UI, it is listed here with the backup it took." />
      ) : shown.length === 0 ? (
        <AppStateNotice message="No entry of that kind." />
      ) : (
        <ul className="card history-list">
          {shown.map((entry) => {
            const state = backupState(entry, knownPaths, backups.data);
            let action: ReactNode = null;
            // An undone job has nothing left to undo; its restore point stays on Backups.
            if (state.kind === "present" && entry.undoneAt === undefined) {
              const texts = restoreTexts(entry, state.backup);
              action =
                confirmingId === entry.id ? (
                  <ConfirmRow
                    question={texts.question}
                    confirmLabel="Restore"
                    busy={restore.isPending}
                    onConfirm={() =>
                      restore.mutate(
                        {
                          gamePath: entry.gamePath,
                          backupPath: state.backup.backupPath,
                          addedBy: texts.addedBy,
                        },
                        { onSettled: () => setConfirmingId(null) },
                      )
                    }
                    onCancel={() => setConfirmingId(null)}
                  />
                ) : (
                  <Button
                    label={texts.button}
                    icon={RotateCcw}
                    variant="ghost"
                    size="sm"
                    disabled={restore.isPending}
                    onClick={() => setConfirmingId(entry.id)}
                  />
                );
            }
            return (
              <HistoryRow
                key={entry.id}
                entry={entry}
                meta={metaLine(
                  entry,
                  state,
                  mixed ? installationLabel(entry.gamePath, installations) : null,
                )}
                restore={action}
              />
            );
          })}
        </ul>
      )}
    </PageContainer>
  );
}
