/**
 * The clone wizard's state and what it reads: the installation in use and its characters, the
 * plan and the clone jobs, and the check that WoW is closed. What the page shows is cloneModel's;
 * what the buttons do is here, so the steps only lay it out.
 */
import { useEffect, useReducer } from "react";
import type { CharacterTarget, SettingsCategory } from "../../app/commands";
import { navigationStore } from "../../app/navigation";
import type { WizardStepId } from "../../components/wizard/steps";
import { useCharacterClone } from "../../hooks/useCharacterClone";
import { useCloseWowGate } from "../../hooks/useCloseWowGate";
import { useInstallationState } from "../../hooks/installations";
import { useWtfScan } from "../../hooks/useWtfScan";
import { cloneView } from "./cloneModel";
import { cloneReducer, excludedCategories, initialCloneState } from "./cloneState";

export function useCloneWizard() {
  const installation = useInstallationState();
  const gamePath = installation.selectedGamePath;
  const wtf = useWtfScan(gamePath);
  const gate = useCloseWowGate();

  const [state, dispatch] = useReducer(cloneReducer, null, () =>
    initialCloneState(navigationStore.getState().cloneSourceCharacter),
  );

  // A character handed over by another page is taken once; a later visit starts empty.
  useEffect(() => {
    if (navigationStore.getState().cloneSourceCharacter !== null)
      navigationStore.getState().setCloneSourceCharacter(null);
  }, []);

  const clone = useCharacterClone(
    gamePath,
    state.source,
    state.target,
    state.includeAccountSettings,
    excludedCategories(state),
  );
  const accounts = wtf.metadata?.characterProfiles.accounts ?? [];
  const plan = clone.plan.data ?? null;
  const view = cloneView({
    state,
    gamePath,
    accountCount: accounts.length,
    wtfReading: wtf.cacheLoading || wtf.isScanning,
    distinct: clone.distinct,
    jobs: clone.jobs.data ?? [],
    running: clone.running,
    plan,
    planPending: clone.plan.isLoading || clone.plan.isPlaceholderData,
    startPending: clone.start.isPending,
    gateBlocked: gate.blocked,
  });
  // Once a running clone has been seen, its outcome stays on screen after it ends.
  if (view.pinToRun) dispatch({ type: "running" });

  const actions = {
    selectInstallation: (path: string) => {
      dispatch({ type: "installation" });
      installation.selection.mutate(path);
    },
    source: (character: CharacterTarget | null) => dispatch({ type: "source", character }),
    target: (character: CharacterTarget | null) => dispatch({ type: "target", character }),
    categories: (selected: SettingsCategory[]) => dispatch({ type: "categories", selected }),
    accountSettings: (on: boolean) => dispatch({ type: "accountSettings", on }),
    go: (step: WizardStepId) => dispatch({ type: "go", step }),
    confirm: () => dispatch({ type: "confirm" }),
    cancelConfirm: () => dispatch({ type: "cancelConfirm" }),
    start: () => {
      dispatch({ type: "go", step: "run" });
      clone.start.mutate();
    },
    stop: (jobId: string) => clone.cancel.mutate(jobId),
    another: () => dispatch({ type: "another" }),
  };

  return {
    state,
    view,
    installation,
    gamePath,
    wtf,
    accounts,
    plan,
    gate,
    clone,
    jobs: clone.jobs.data ?? [],
    actions,
  };
}

export type CloneWizard = ReturnType<typeof useCloneWizard>;
