/** The second step: what the package brings, which parts to take, where they land, who wins. */
import {
  AlertTriangle,
  CheckCircle2,
  Circle,
  Loader2,
  RefreshCw,
  Search,
  XCircle,
} from "lucide-react";
import type {
  CharacterTarget,
  ImportAnalysis,
  ImportConflictResolution,
  ImportProfileMapping,
  ImportSelection,
  SettingsCategory,
  WowInstallation,
  WtfAccount,
} from "../../app/commands";
import { Button } from "../../components/Button";
import { CharacterPicker } from "../../components/CharacterPicker";
import { AppStateNotice } from "../../components/controls";
import { countText, formatBytes } from "../../app/format/formatters";
import {
  InstallationPanel,
  SettingsCategoryPicker,
  WizardPanel,
} from "../../components/wizard/Wizard";
import { navigationStore } from "../../app/navigation";
import { useAddonScan } from "../../hooks/useAddonScan";
import { useInstallationState } from "../../hooks/installations";
import { allSettingsCategories } from "../../components/wizard/steps";
import { AddonList, ConflictList, SettingsFileList } from "./AnalysisLists";
import {
  addonRows,
  addonSettingsCount,
  addonTitle,
  type FlavourMismatch,
  gameVersionText,
  includedCategories,
  initialMapping,
  localScopes,
  sameScope,
  scopeDepth,
  scopeText,
  selectedCount,
  sourcesDeepestFirst,
  withSource,
} from "./importModel";

const CHECKLIST = [
  "Read package metadata",
  "Validate package structure",
  "Verify compatibility",
  "Scan AddOns and settings",
  "Detect local conflicts",
];

/** `refused`: the package was read and checked, and this installation's version refused it. */
function Checklist({ running, refused = false }: { running: boolean; refused?: boolean }) {
  return (
    <ul className="import-checklist">
      {CHECKLIST.map((item, index) => {
        const state =
          running || refused
            ? index < 2
              ? "Done"
              : index === 2
                ? refused
                  ? "Failed"
                  : "Running"
                : "Waiting"
            : "Waiting";
        const Icon =
          state === "Done"
            ? CheckCircle2
            : state === "Running"
              ? Loader2
              : state === "Failed"
                ? XCircle
                : Circle;
        return (
          <li key={item} className={`import-check import-check-${state.toLowerCase()}`}>
            <Icon size={15} className={state === "Running" ? "spin" : undefined} aria-hidden />
            <span>{item}</span>
            <span className="import-check-state">{state}</span>
          </li>
        );
      })}
    </ul>
  );
}

function Summary({
  analysis,
  analyzing,
  failed,
  refused,
  awaitingTarget,
  onAnalyze,
}: {
  analysis: ImportAnalysis | null;
  analyzing: boolean;
  failed: boolean;
  /** Failed because this installation is another version of the game: trying again cannot help. */
  refused: FlavourMismatch | null;
  awaitingTarget: boolean;
  onAnalyze: () => void;
}) {
  if (analysis === null) {
    const [status, line] = analyzing
      ? ["Analyzing profile...", "Please wait a moment"]
      : refused !== null
        ? [
            "Analysis failed",
            `Made for ${refused.packageVersion}; choose a ${refused.packageVersion} installation above.`,
          ]
        : failed
          ? ["Analysis failed", "Review the error below or try again."]
          : ["Nothing analyzed yet", "Start the analysis to see what this package would change."];
    return (
      <WizardPanel
        title="What this package brings"
        description="The package is validated before anything is written."
        action={
          // A package for another game version fails the same way again: the chooser above is
          // the way on, not another try.
          analyzing || refused !== null ? null : (
            <Button
              label={failed ? "Retry analysis" : "Analyze package"}
              icon={failed ? RefreshCw : Search}
              variant="primary"
              size="sm"
              onClick={onAnalyze}
            />
          )
        }
      >
        <div className="import-status-block" role="status" aria-live="polite">
          <strong>{status}</strong>
          <span className="muted-line">{line}</span>
        </div>
        <Checklist running={analyzing} refused={refused !== null && !analyzing} />
      </WizardPanel>
    );
  }
  if (awaitingTarget) {
    return (
      <WizardPanel title="What this package brings">
        <div className="empty-line">
          <strong>Pick a character first</strong>
          <span>
            This UI was shared from one character, so what it will change depends on whose it
            becomes. Choose yours above and the full comparison appears here.
          </span>
        </div>
      </WizardPanel>
    );
  }
  const rows = addonRows(analysis);
  const missing = rows.filter((r) => r.status === "missing").length;
  const files = analysis.savedVariables;
  const cards = [
    {
      label: "AddOns",
      value: String(rows.length),
      detail: `${rows.length - missing} installed • ${missing} missing`,
    },
    {
      label: "AddOn settings",
      value: String(addonSettingsCount(analysis)),
      detail: `${countText(files.length, "file", "files")} • ${files.filter((f) => f.status === "new").length} new`,
    },
    {
      label: "Profile Size",
      value: formatBytes(analysis.validation.uncompressedSizeBytes),
      detail: `${formatBytes(analysis.validation.compressedSizeBytes)} compressed`,
    },
    {
      label: "Compatibility",
      value: "Compatible",
      detail: gameVersionText(analysis.validation.gameVersionLabel),
    },
  ];
  return (
    <>
      <WizardPanel
        title="What this package brings"
        description="We scanned the UI package and compared it with your local setup."
        action={
          <span className="import-done">
            <CheckCircle2 size={15} aria-hidden /> Analysis complete!
          </span>
        }
      >
        <div className="figure-tiles import-tiles">
          {cards.map((card) => (
            <div key={card.label} className="figure-tile">
              <span className="figure-label">{card.label}</span>
              <span className="figure-value">{card.value}</span>
              <span className="figure-detail">{card.detail}</span>
            </div>
          ))}
        </div>
      </WizardPanel>
      <div className="import-lists">
        <AddonList analysis={analysis} />
        <SettingsFileList analysis={analysis} />
        <ConflictList analysis={analysis} />
      </div>
    </>
  );
}

const PARTS = [
  {
    key: "addons",
    label: "AddOns",
    description:
      "The AddOn folders themselves, where a package carries them. A shared UI names them instead, so you install them from their own site.",
  },
  {
    key: "savedVariables",
    label: "AddOn settings",
    description: "What each AddOn saved for itself — ElvUI, WeakAuras, Details and the rest.",
  },
  {
    key: "settings",
    label: "The game's own settings",
    description:
      "Everything WoW itself saves, beside what the AddOns saved. Choose the parts below.",
  },
] as const;

function Parts({
  analysis,
  selection,
  awaitingTarget,
  onChange,
}: {
  analysis: ImportAnalysis | null;
  selection: ImportSelection;
  /** A UI shared from one character: what it carries is read once it has a character. */
  awaitingTarget: boolean;
  onChange: (selection: ImportSelection) => void;
}) {
  const { selected, total } = selectedCount(selection);
  return (
    <WizardPanel
      title="What to take from this package"
      description="Anything switched off stays exactly as it is on your machine."
      action={<span className="muted-line">{`${selected} of ${total} selected`}</span>}
    >
      <div className="category-list">
        {PARTS.map((part) => (
          <label key={part.key} className="category">
            <input
              type="checkbox"
              checked={selection[part.key]}
              onChange={(event) => onChange({ ...selection, [part.key]: event.target.checked })}
            />
            <span className="category-text">
              <span className="category-label">{part.label}</span>
              <span className="category-description">{part.description}</span>
            </span>
          </label>
        ))}
      </div>
      {selection.settings ? (
        <div className="import-categories">
          <SettingsCategoryPicker
            embedded
            selected={includedCategories(selection)}
            available={analysis && !awaitingTarget ? analysis.availableCategories : null}
            unavailableReason="This package does not contain it."
            hint={
              awaitingTarget
                ? "Which of these the package carries is known once you pick your character above."
                : undefined
            }
            onChange={(on: SettingsCategory[]) =>
              onChange({
                ...selection,
                excludedCategories: allSettingsCategories().filter((c) => !on.includes(c)),
              })
            }
          />
        </div>
      ) : null}
    </WizardPanel>
  );
}

type Scope = ImportProfileMapping["source"];

/** Whether the package's names are written as they are or one of them is sent elsewhere. */
function MappingChoices({
  mapping,
  analyzing,
  onKeep,
  onSend,
}: {
  mapping: ImportProfileMapping | null;
  analyzing: boolean;
  onKeep: () => void;
  onSend: () => void;
}) {
  return (
    <div className="import-choices" role="radiogroup" aria-label="Where these files land">
      <label className={`import-choice ${mapping === null ? "import-choice-on" : ""}`}>
        <input
          type="radio"
          name="mapping"
          checked={mapping === null}
          disabled={analyzing}
          onChange={onKeep}
        />
        <span>
          <strong>Just as the package has them</strong>
          <span className="category-description">
            Every account, realm and character keeps the name it has in the package.
          </span>
        </span>
      </label>
      <label className={`import-choice ${mapping !== null ? "import-choice-on" : ""}`}>
        <input
          type="radio"
          name="mapping"
          checked={mapping !== null}
          disabled={analyzing}
          onChange={onSend}
        />
        <span>
          <strong>Send one somewhere else</strong>
          <span className="category-description">
            Pick one from the package and the character, realm or account here it lands on.
          </span>
        </span>
      </label>
    </div>
  );
}

const indexOf = (list: readonly Scope[], scope: Scope) =>
  list.findIndex((s) => sameScope(s, scope));

/** The scope of the package that is sent elsewhere, and the one here it lands on. */
function MappingSelects({
  mapping,
  sources,
  locals,
  analyzing,
  onChange,
}: {
  mapping: ImportProfileMapping;
  sources: Scope[];
  locals: Scope[];
  analyzing: boolean;
  onChange: (mapping: ImportProfileMapping | null) => void;
}) {
  const targets = locals.filter((l) => scopeDepth(l) === scopeDepth(mapping.source));
  return (
    <div className="import-mapping">
      <label className="form-field">
        <span className="form-label">In the package</span>
        <select
          className="select"
          aria-label="In the package"
          value={indexOf(sources, mapping.source)}
          disabled={analyzing}
          onChange={(event) => {
            const source = sources[Number(event.target.value)];
            if (!source) return;
            const next = withSource(mapping, source, locals);
            if (next) onChange(next);
          }}
        >
          {sources.map((source, index) => (
            <option
              key={scopeText(source)}
              value={index}
              disabled={!locals.some((l) => scopeDepth(l) === scopeDepth(source))}
            >
              {scopeText(source)}
            </option>
          ))}
        </select>
      </label>
      <label className="form-field">
        <span className="form-label">Lands on, here</span>
        <select
          className="select"
          aria-label="Lands on, here"
          value={indexOf(targets, mapping.target)}
          disabled={analyzing}
          onChange={(event) => {
            const target = targets[Number(event.target.value)];
            if (target) onChange({ source: mapping.source, target });
          }}
        >
          {targets.map((target, index) => (
            <option key={scopeText(target)} value={index}>
              {scopeText(target)}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}

/** What the AddOns' own settings make of the redirection. */
function CompatibilityNotices({
  analysis,
  installed,
}: {
  analysis: ImportAnalysis;
  installed: ReturnType<typeof useAddonScan>["addons"];
}) {
  const notices = analysis.addonCompatibility;
  const adapted = notices.filter((n) => n.status === "adapted").length;
  const review = notices.filter((n) => n.status === "manualReview").length;
  return (
    <div className="import-compat">
      <div className="import-list-head">
        <h3 className="import-list-title">AddOn compatibility</h3>
        <span className="muted-line">{`${adapted} adapted / ${review} review`}</span>
      </div>
      <ul className="import-rows">
        {notices.map((notice) => (
          <li key={notice.addonName} className="import-row import-row-wrap">
            <span className="import-row-name" title={notice.addonName}>
              {addonTitle(notice.addonName, analysis, installed)}
            </span>
            <span className="import-conflict-text">{notice.message}</span>
            <span className={`badge import-compat-${notice.status}`}>
              {notice.status === "adapted"
                ? "Adapted"
                : notice.status === "manualReview"
                  ? "Review"
                  : "Compatible"}
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}

function MappingCard({
  analysis,
  accounts,
  mapping,
  analyzing,
  onChange,
}: {
  analysis: ImportAnalysis;
  accounts: WtfAccount[];
  mapping: ImportProfileMapping | null;
  analyzing: boolean;
  onChange: (mapping: ImportProfileMapping | null) => void;
}) {
  const installed = useAddonScan(useInstallationState().selectedGamePath).addons;
  const locals = localScopes(accounts);
  const sources = sourcesDeepestFirst(analysis.sourceProfiles);
  const usable = sources.some((s) => locals.some((l) => scopeDepth(l) === scopeDepth(s)));
  if (!usable) return null;
  const current = mapping ?? analysis.profileMapping;
  return (
    <WizardPanel
      title="Where these files land"
      description="This package brings the account, realm and character names it was made on. Write them as they are, or point one of them somewhere else on this PC."
      action={
        analyzing ? (
          <span className="status-line">
            <Loader2 size={13} className="spin" aria-hidden /> Recalculating target conflicts
          </span>
        ) : null
      }
    >
      <MappingChoices
        mapping={mapping}
        analyzing={analyzing}
        onKeep={() => onChange(null)}
        onSend={() => onChange(initialMapping(analysis.sourceProfiles, locals, current))}
      />
      {mapping !== null ? (
        <>
          <MappingSelects
            mapping={mapping}
            sources={sources}
            locals={locals}
            analyzing={analyzing}
            onChange={onChange}
          />
          <p className="muted-line">
            AddOns and global WTF data remain global. Shared account data follows the target
            account; only the selected source realm or character subtree is redirected.
          </p>
          {analysis.addonCompatibility.length > 0 ? (
            <CompatibilityNotices analysis={analysis} installed={installed} />
          ) : null}
        </>
      ) : null}
    </WizardPanel>
  );
}

function Resolution({
  conflicts,
  value,
  onChange,
}: {
  conflicts: number;
  value: ImportConflictResolution;
  onChange: (value: ImportConflictResolution) => void;
}) {
  return (
    <WizardPanel
      title="When a file already exists"
      description={
        conflicts === 0
          ? "Nothing in this package collides with a file you already have, so this changes nothing right now."
          : `${conflicts} of these files already exist here. Either copy wins; the backup keeps the other.`
      }
    >
      <div className="import-resolution" role="radiogroup" aria-label="When a file already exists">
        {(
          [
            ["overwrite", "Use the package's"],
            ["skip", "Keep mine"],
          ] as const
        ).map(([option, label]) => (
          <button
            key={option}
            type="button"
            role="radio"
            aria-checked={value === option}
            className={`import-resolution-option ${value === option ? "import-choice-on" : ""}`}
            onClick={() => onChange(option)}
          >
            {label}
          </button>
        ))}
      </div>
    </WizardPanel>
  );
}

/**
 * The way out of a package made for another version of the game, said first: the cause in the
 * player's words, and the installations that would take it, one click away.
 */
function OtherGameVersion({
  mismatch,
  installations,
  gamePath,
  onSelectInstallation,
  onRecheck,
}: {
  mismatch: FlavourMismatch;
  installations: WowInstallation[];
  gamePath: string | null;
  onSelectInstallation: (gamePath: string) => void;
  onRecheck: () => void;
}) {
  const { packageVersion: wanted, installationVersion: chosen } = mismatch;
  const none = mismatch.matching.length === 0;
  return (
    <div className="import-mismatch" role="alert">
      <p className="inline-alert inline-alert-warning">
        <AlertTriangle size={15} aria-hidden />
        <span>
          <strong>{`This UI is made for ${wanted}, and this installation is ${chosen}.`}</strong>{" "}
          {none
            ? `A UI only fits the version of the game it was made on. No ${wanted} installation is known on this PC: add one in Settings, then choose it here.`
            : `A UI only fits the version of the game it was made on. Choose your ${wanted} installation below and the package is checked again.`}
        </span>
      </p>
      {none ? (
        <div className="panel-actions">
          <Button
            label="Open Settings"
            variant="primary"
            onClick={() => navigationStore.getState().setCurrentPage("settings")}
          />
        </div>
      ) : (
        <InstallationPanel
          title="Where this UI lands"
          description={`Pick the ${wanted} installation. A backup of it is taken first.`}
          installations={installations}
          selectedGamePath={gamePath}
          onSelect={onSelectInstallation}
          onRefresh={onRecheck}
        />
      )}
    </div>
  );
}

export function ContentsStep({
  analysis,
  summary,
  analyzing,
  analysisFailed,
  mismatch = null,
  installations = [],
  gamePath = null,
  onSelectInstallation = () => {},
  accounts,
  selection,
  resolution,
  awaitingTarget,
  onTarget,
  onSelection,
  onMapping,
  onResolution,
  onAnalyze,
}: {
  analysis: ImportAnalysis | null;
  /** The analysis the figures come from: none while one for another character is made. */
  summary: ImportAnalysis | null;
  analyzing: boolean;
  analysisFailed: boolean;
  /** The analysis failed because the package is for another version of the game. */
  mismatch?: FlavourMismatch | null;
  installations?: WowInstallation[];
  gamePath?: string | null;
  onSelectInstallation?: (gamePath: string) => void;
  accounts: WtfAccount[];
  selection: ImportSelection;
  resolution: ImportConflictResolution;
  awaitingTarget: boolean;
  onTarget: (target: CharacterTarget | null) => void;
  onSelection: (selection: ImportSelection) => void;
  onMapping: (mapping: ImportProfileMapping | null) => void;
  onResolution: (resolution: ImportConflictResolution) => void;
  onAnalyze: () => void;
}) {
  const refused = analysisFailed && !analyzing ? mismatch : null;
  return (
    <>
      {refused !== null ? (
        <OtherGameVersion
          mismatch={refused}
          installations={installations}
          gamePath={gamePath}
          onSelectInstallation={onSelectInstallation}
          onRecheck={onAnalyze}
        />
      ) : null}
      {analysis?.requiresTargetCharacter ? (
        <WizardPanel
          title="Which character is this for?"
          description="This UI was shared from one character. Pick yours and it lands there — the settings that apply to your whole account are written once, the rest go to the character you choose."
        >
          {accounts.length === 0 ? (
            <AppStateNotice message="No characters are known yet. Refresh the installation on the first step to read them." />
          ) : (
            <CharacterPicker
              label="Your character"
              accounts={accounts}
              value={selection.targetCharacter ?? null}
              disabled={analyzing}
              onChange={onTarget}
            />
          )}
        </WizardPanel>
      ) : null}
      <Summary
        analysis={summary}
        analyzing={analyzing}
        failed={analysisFailed}
        refused={refused}
        awaitingTarget={awaitingTarget}
        onAnalyze={onAnalyze}
      />
      <Parts
        analysis={analysis}
        selection={selection}
        awaitingTarget={awaitingTarget}
        onChange={onSelection}
      />
      {summary && !awaitingTarget ? (
        <MappingCard
          analysis={summary}
          accounts={accounts}
          mapping={selection.profileMapping ?? null}
          analyzing={analyzing}
          onChange={onMapping}
        />
      ) : null}
      {summary && !awaitingTarget ? (
        <Resolution
          conflicts={summary.conflicts.length}
          value={resolution}
          onChange={onResolution}
        />
      ) : null}
    </>
  );
}
