/**
 * The import wizard's choices and where it stands, as one reducer beside its model: the package
 * and the listing it came from, its analysis and the character that was made for, the parts
 * taken, the conflict rule, the step on screen and the job it follows. The page runs the
 * analyses and the job; nothing here calls the core.
 */
import type {
  CharacterTarget,
  ImportAnalysis,
  ImportConflictResolution,
  ImportProfileMapping,
  ImportSelection,
} from "../../app/commands";
import type { WizardStepId } from "../../components/wizard/steps";
import type { PendingImportListing } from "../../hooks/useInstalledUis";
import { defaultSelection } from "./importModel";

export type ImportState = {
  /** The listing a handed-over package came from; another package has none. */
  listing: PendingImportListing | null;
  step: WizardStepId;
  packagePath: string | null;
  analysis: ImportAnalysis | null;
  /** The character the shown analysis was made for: a new choice shows its own figures only. */
  analysedTarget: CharacterTarget | null;
  jobId: string | null;
  resolution: ImportConflictResolution;
  selection: ImportSelection;
  /** A dropped file was no package. */
  dropNotice: boolean;
  /** The analysis an import was started with: its figures are the completion's. */
  startedPlan: ImportAnalysis | null;
};

export type ImportAction =
  /** A package chosen or dropped: analysed afresh, with no mapping and no listing. */
  | { type: "take"; packagePath: string }
  /** An analysis answered; one of a package no longer on screen is dropped. */
  | {
      type: "analysed";
      packagePath: string;
      analysis: ImportAnalysis;
      target: CharacterTarget | null;
    }
  /** Another installation: the package compares against other files, and other characters. */
  | { type: "installation" }
  | { type: "target"; target: CharacterTarget | null }
  | { type: "mapping"; mapping: ImportProfileMapping | null }
  | { type: "selection"; selection: ImportSelection }
  | { type: "resolution"; resolution: ImportConflictResolution }
  | { type: "go"; step: WizardStepId }
  | { type: "dropNotice"; shown: boolean }
  /** An import runs: the page follows it on the last step. */
  | { type: "running"; jobId: string }
  | { type: "start"; plan: ImportAnalysis | null }
  | { type: "started"; jobId: string }
  /** "Import another UI": the first step, empty. */
  | { type: "reset" };

/** The first step, or the second for a package handed over by Home or a download. */
export function initialImportState(
  packagePath: string | null,
  listing: PendingImportListing | null,
): ImportState {
  return {
    listing,
    step: packagePath !== null ? "contents" : "source",
    packagePath,
    analysis: null,
    analysedTarget: null,
    jobId: null,
    resolution: "overwrite",
    selection: defaultSelection(),
    dropNotice: false,
    startedPlan: null,
  };
}

const choose = (state: ImportState, change: Partial<ImportSelection>): ImportState => ({
  ...state,
  selection: { ...state.selection, ...change },
});

export function importReducer(state: ImportState, action: ImportAction): ImportState {
  switch (action.type) {
    case "take":
      return {
        ...choose(state, { profileMapping: null }),
        analysis: null,
        listing: null,
        packagePath: action.packagePath,
        step: "contents",
      };
    case "analysed":
      return state.packagePath !== action.packagePath
        ? state
        : { ...state, analysis: action.analysis, analysedTarget: action.target };
    case "installation":
      return { ...choose(state, { targetCharacter: null, profileMapping: null }), analysis: null };
    case "target":
      return choose(state, { targetCharacter: action.target });
    case "mapping":
      return choose(state, { profileMapping: action.mapping });
    case "selection":
      return { ...state, selection: action.selection };
    case "resolution":
      return { ...state, resolution: action.resolution };
    case "go":
      return { ...state, step: action.step };
    case "dropNotice":
      return { ...state, dropNotice: action.shown };
    case "running":
      return { ...state, jobId: state.jobId ?? action.jobId, step: "run" };
    case "start":
      return { ...state, startedPlan: action.plan, jobId: null, step: "run" };
    case "started":
      return { ...state, jobId: action.jobId };
    case "reset":
      return {
        ...state,
        startedPlan: null,
        analysis: null,
        listing: null,
        packagePath: null,
        jobId: null,
        resolution: "overwrite",
        selection: defaultSelection(),
        step: "source",
      };
  }
}
