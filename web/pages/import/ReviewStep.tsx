/** The third step: every change the import writes, counted, before the backup and the import. */
import { useState } from "react";
import { ShieldCheck } from "lucide-react";
import type { ImportAnalysis, ImportConflictResolution, ImportSelection } from "../../app/commands";
import { SegmentedControl } from "../../components/controls";
import { WizardPanel } from "../../components/wizard/Wizard";
import { CloseWowGate, RunningGameNotice } from "../../components/wizard/RunningGame";
import type { CloseWowGateState } from "../../hooks/useCloseWowGate";
import {
  TAB_NOUN,
  changeRows,
  conflictsOfTab,
  newWritesOfTab,
  resolvedRows,
  rowsOfTab,
  tabChanges,
  type ChangeTab,
} from "./importModel";

const TABS: { value: ChangeTab; label: string }[] = [
  { value: "all", label: "All Changes" },
  { value: "addons", label: "AddOns" },
  { value: "savedVariables", label: "AddOn settings" },
  { value: "settings", label: "Settings" },
];

function Landing({ selection }: { selection: ImportSelection }) {
  const target = selection.targetCharacter;
  if (!target || target.characterName.trim() === "") return null;
  return (
    <p className="import-landing">
      {"Landing on "}
      <strong>
        {target.characterName}
        {target.realmName !== "" ? ` · ${target.realmName}` : ""}
      </strong>
      {". "}
      {target.accountName !== "" ? `Account ${target.accountName}. ` : ""}
      This is the character to log in on afterwards — settings that apply to your whole account are
      written once, the rest go here. It moves how the interface looks; what sits on the action bars
      belongs to the character and stays on WoW’s servers, so a different class or level still looks
      like itself inside the same frames.
    </p>
  );
}

export function ReviewStep({
  analysis,
  selection,
  resolution,
  gate,
  backupsFolder = null,
}: {
  analysis: ImportAnalysis;
  selection: ImportSelection;
  resolution: ImportConflictResolution;
  gate: CloseWowGateState;
  /** Where this installation's restore points are kept, once one is known. */
  backupsFolder?: string | null;
}) {
  const [tab, setTab] = useState<ChangeTab>("all");
  const [details, setDetails] = useState(false);
  const rows = resolvedRows(changeRows(analysis, selection), resolution);
  const kept = rows
    .filter((row) => !row.detail)
    .reduce((sum, row) => sum + (row.keptCount ?? 0), 0);
  const nothing = tabChanges(rows, "all") === 0;
  const shown = rowsOfTab(rows, tab);
  const conflicts = conflictsOfTab(analysis.conflicts, tab);
  const added = newWritesOfTab(analysis, selection, tab);
  return (
    <>
      <WizardPanel title="What will change" description="Everything this import writes to disk.">
        <Landing selection={selection} />
        {resolution === "skip" && kept > 0 ? (
          <p className="inline-alert inline-alert-warning" role="status">
            {nothing
              ? `You chose “Keep mine”, and every file this package would change is one you already have: nothing will be written. Go back and choose “Use the package's” to take its files.`
              : `You chose “Keep mine”: ${kept === 1 ? "1 file you already have stays" : `${kept} files you already have stay`} as ${kept === 1 ? "it is" : "they are"}; only new files are written.`}
          </p>
        ) : null}
        <SegmentedControl<ChangeTab>
          ariaLabel="Changes"
          value={tab}
          onChange={setTab}
          options={TABS.map((t) => ({ ...t, count: tabChanges(rows, t.value) }))}
        />
        <ul className="import-changes">
          {shown.map((row) => (
            <li
              key={row.id}
              className={`import-change ${row.detail ? "import-change-detail" : ""} ${selection[row.component] ? "" : "import-change-off"}`}
            >
              <span className="import-change-text">
                <strong>{row.title}</strong>
                <span className="muted-line">{row.description}</span>
              </span>
              <span className="import-change-badges">
                <span className="import-change-count">
                  {row.detail
                    ? `${row.changes} of these`
                    : row.changes === 1
                      ? "1 change"
                      : `${row.changes} changes`}
                </span>
                {row.newCount > 0 ? (
                  <span className="badge import-badge-new">{`${row.newCount} New`}</span>
                ) : null}
                {row.overwriteCount > 0 ? (
                  <span className="badge import-badge-overwrite">{`${row.overwriteCount} Overwrite`}</span>
                ) : null}
                {(row.keptCount ?? 0) > 0 ? (
                  <span className="badge import-badge-kept">{`${row.keptCount} Kept`}</span>
                ) : null}
              </span>
            </li>
          ))}
        </ul>
        <button
          type="button"
          className="link-button"
          aria-expanded={details}
          onClick={() => setDetails(!details)}
        >
          {details ? "Hide details" : "Show details"}
        </button>
        {details ? (
          <>
            {conflicts.length === 0 ? (
              <p className="empty-line">{`No conflicting ${TAB_NOUN[tab]} files detected.`}</p>
            ) : (
              <ul className="import-paths" aria-label="Files you already have">
                {conflicts.map((conflict) => (
                  <li key={conflict.path} className="import-path-row">
                    <span className="selectable">{conflict.path}</span>
                    <span className="badge">
                      {conflict.kind === "typeMismatch" ? "Type mismatch" : "Modified"}
                    </span>
                    {resolution === "skip" ? (
                      <span className="badge import-badge-kept">Yours stays</span>
                    ) : null}
                  </li>
                ))}
              </ul>
            )}
            {added.length > 0 ? (
              <ul className="import-paths" aria-label="New files this import writes">
                {added.map((write) => (
                  <li key={write.key} className="import-path-row">
                    <span className={write.path ? "selectable" : undefined}>{write.text}</span>
                    <span className="badge import-badge-new">New</span>
                  </li>
                ))}
              </ul>
            ) : null}
          </>
        ) : null}
      </WizardPanel>
      <div className="import-safety">
        <ShieldCheck size={18} aria-hidden />
        <span>
          <strong>A backup will be created before anything is changed.</strong> You can restore your
          previous setup at any time.{" "}
          {backupsFolder !== null ? (
            <>
              It is kept in the folder <code className="file-type selectable">{backupsFolder}</code>
              .
            </>
          ) : (
            "It is kept in the Backups folder inside Ondri's data folder."
          )}{" "}
          One import, clone or restore changes an installation at a time; another started meanwhile
          is refused.
        </span>
      </div>
      {gate.isRunning ? (
        <CloseWowGate gate={gate} mode="write" passLabel="Import anyway" />
      ) : (
        <RunningGameNotice mode="write" />
      )}
      {selection.profileMapping && selection.savedVariables && resolution === "overwrite" ? (
        <p className="inline-alert inline-alert-warning">
          Settings that apply to every character are imported as complete files. Overwrite can
          replace settings and profile bindings for other characters on the target account. The
          automatic backup lets you restore the previous setup.
        </p>
      ) : null}
    </>
  );
}
