import { useQuery } from "@tanstack/react-query";
import { queryKeys } from "../app/queryKeys";
import type { PageId } from "../app/navigation";
import {
  cancelBackupJob,
  cancelCloneJob,
  cancelExportJob,
  cancelImportJob,
  hasRunningJob,
  listBackupJobs,
  listCloneJobs,
  listExportJobs,
  listImportJobs,
  type JobState,
} from "./jobs";

export type RunningJob = {
  id: string;
  title: string;
  percent: number;
  page: PageId;
  stopping: boolean;
  stop: () => void;
};

const POLL_MS = 1000;

type JobLike = {
  jobId: string;
  state: JobState;
  progressPercent: number;
  cancelRequested?: boolean;
};

function useJobList(
  key: readonly unknown[],
  gamePath: string | null,
  read: (path: string) => Promise<JobLike[]>,
) {
  return useQuery({
    queryKey: key,
    queryFn: () => read(gamePath ?? ""),
    enabled: gamePath !== null,
    retry: false,
    refetchInterval: (query) => (hasRunningJob(query.state.data) ? POLL_MS : false),
  });
}

function running(
  jobs: JobLike[] | undefined,
  title: string,
  page: PageId,
  cancel: (id: string) => Promise<unknown>,
  afterStop: () => void,
): RunningJob[] {
  return (jobs ?? [])
    .filter((job) => job.state === "running")
    .map((job) => ({
      id: job.jobId,
      title,
      percent: job.progressPercent,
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
  const imports = useJobList(queryKeys.wowImportJobs(gamePath), gamePath, listImportJobs);
  const exports = useJobList(queryKeys.wowExportJobs(gamePath), gamePath, listExportJobs);
  const backups = useJobList(queryKeys.wowBackupJobs(gamePath), gamePath, listBackupJobs);
  const clones = useJobList(queryKeys.characterCloneJobs(gamePath), gamePath, listCloneJobs);
  if (gamePath === null) return [];
  return [
    ...running(
      imports.data,
      "Importing a UI",
      "importUi",
      cancelImportJob,
      () => void imports.refetch(),
    ),
    ...running(
      exports.data,
      "Building a package",
      "profiles",
      cancelExportJob,
      () => void exports.refetch(),
    ),
    ...running(
      backups.data,
      "Creating a restore point",
      "backups",
      cancelBackupJob,
      () => void backups.refetch(),
    ),
    ...running(
      clones.data,
      "Copying a character's UI",
      "cloneUi",
      cancelCloneJob,
      () => void clones.refetch(),
    ),
  ];
}
