import type { PageId } from "../app/navigation";
import {
  cancelCharacterCloneJob,
  cancelOndriImportJob,
  cancelWowBackupJob,
  cancelWowExportJob,
  type JobState,
} from "../app/commands";
import { shownExportPercent } from "./useExports";
import { useBackupJobs, useCloneJobs, useExportJobs, useImportJobs } from "./useJobLists";

export type RunningJob = {
  id: string;
  title: string;
  percent: number;
  page: PageId;
  stopping: boolean;
  stop: () => void;
};

type JobLike = {
  jobId: string;
  state: JobState;
  progressPercent: number;
  cancelRequested?: boolean;
};

function running(
  jobs: readonly JobLike[] | undefined,
  title: string,
  page: PageId,
  cancel: (id: string) => Promise<unknown>,
  afterStop: () => void,
  percentOf: (job: JobLike) => number = (job) => job.progressPercent,
): RunningJob[] {
  return (jobs ?? [])
    .filter((job) => job.state === "running")
    .map((job) => ({
      id: job.jobId,
      title,
      percent: percentOf(job),
      page,
      stopping: job.cancelRequested ?? false,
      stop: () => {
        // The job's own list shows how the stop went; a failed request changes nothing here.
        cancel(job.jobId).then(afterStop, () => {});
      },
    }));
}

/** The running jobs of the selected installation, in the order import, export, backup, clone. */
export function useRunningJobs(gamePath: string | null): RunningJob[] {
  const imports = useImportJobs(gamePath);
  const exports = useExportJobs(gamePath);
  const backups = useBackupJobs(gamePath);
  const clones = useCloneJobs(gamePath);
  if (gamePath === null) return [];
  return [
    ...running(imports.data, "Importing a UI", "importUi", cancelOndriImportJob, () => {
      void imports.refetch();
    }),
    ...running(
      exports.data,
      "Building a package",
      "profiles",
      cancelWowExportJob,
      () => {
        void exports.refetch();
      },
      shownExportPercent,
    ),
    ...running(backups.data, "Creating a restore point", "backups", cancelWowBackupJob, () => {
      void backups.refetch();
    }),
    ...running(clones.data, "Copying a character's UI", "cloneUi", cancelCharacterCloneJob, () => {
      void clones.refetch();
    }),
  ];
}
