import { useMutation, useQuery } from "@tanstack/react-query";
import {
  cloneCommands,
  isSameCharacter,
  type CharacterCloneRequest,
  type CharacterTarget,
  type SettingsCategory,
} from "../app/commands";
import { requireInstallation } from "../app/errors";
import { queryKeys } from "../app/queryKeys";
import { hasRunningJob, useCloneJobs } from "./useJobLists";

const BOTH_CHARACTERS = "Pick the character to copy from and the one to copy onto.";

/**
 * The clone page's plan, its job list (shared with the frame: one list, one 700 ms poll while a
 * clone runs), and the start and stop actions. The frame records and announces a finished clone
 * and marks the plan and the backup lists stale (useJobAnnouncements).
 */
export function useCharacterClone(
  gamePath: string | null,
  source: CharacterTarget | null,
  target: CharacterTarget | null,
  includeAccountSettings: boolean,
  excludedCategories: SettingsCategory[],
) {
  const distinct = source !== null && target !== null && !isSameCharacter(source, target);
  const request = (action: string): [string, CharacterCloneRequest] => {
    const path = requireInstallation(gamePath, action);
    if (!source || !target) throw new Error(BOTH_CHARACTERS);
    return [path, { source, target, excludedCategories, includeAccountSettings }];
  };

  const planKey = queryKeys.characterClonePlan(
    gamePath,
    source,
    target,
    includeAccountSettings,
    excludedCategories,
  );
  const plan = useQuery({
    queryKey: planKey,
    queryFn: () => cloneCommands.planCharacterClone(...request("planning a clone")),
    enabled: gamePath !== null && distinct,
    retry: false,
    // While another choice of categories is planned, the same two characters keep showing the
    // categories they have, instead of every one of them for a moment.
    placeholderData: (previous, previousQuery) => {
      const key = previousQuery?.queryKey;
      return key && key[1] === planKey[1] && key[2] === planKey[2] && key[3] === planKey[3]
        ? previous
        : undefined;
    },
  });

  const jobs = useCloneJobs(gamePath);
  const start = useMutation({
    mutationFn: () => cloneCommands.startCharacterClone(...request("cloning a character")),
    onSuccess: () => void jobs.refetch(),
  });
  const cancel = useMutation({
    mutationFn: (jobId: string) => cloneCommands.cancelCharacterCloneJob(jobId),
    onSuccess: () => void jobs.refetch(),
  });

  return {
    distinct,
    plan,
    jobs,
    running: hasRunningJob(jobs.data),
    start,
    cancel,
  };
}
