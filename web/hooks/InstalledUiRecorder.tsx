/**
 * The record of a UI installed from a listing follows its import job, not the import page: the
 * listing each started import came from is kept here until the job ends, and the frame, always
 * there, writes the record when it does.
 */
import { useEffect } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { create } from "zustand";
import { errorMessage } from "../app/errors";
import { notify } from "../app/notifications";
import { useImportJobs } from "./useJobLists";
import { recordInstalledUi } from "../app/sharing/installedUis";
import { installedUiOf, refreshInstalledUis, type PendingImportListing } from "./useInstalledUis";

export type PendingInstall = { listing: PendingImportListing; gamePath: string };

/**
 * The listing each started import came from, by job id, until its job has ended. The program's,
 * not the import page's: the record is written when the job ends, whatever page is open then.
 */
export const pendingInstalls = create<{ byJob: Record<string, PendingInstall> }>()(() => ({
  byJob: {},
}));

const settle = (jobId: string) =>
  pendingInstalls.setState((state) => {
    const { [jobId]: _settled, ...rest } = state.byJob;
    return { byJob: rest };
  });

/** Writes the record of each finished import of a listing into one installation. */
function RecordInstallsInto({ gamePath }: { gamePath: string }) {
  const client = useQueryClient();
  const jobs = useImportJobs(gamePath);
  const byJob = pendingInstalls((state) => state.byJob);
  const listed = jobs.data;
  useEffect(() => {
    for (const job of listed ?? []) {
      const pending = byJob[job.jobId];
      if (!pending || job.state === "running") continue;
      settle(job.jobId);
      if (job.state !== "completed" || job.result === null) continue;
      const ui = installedUiOf(
        pending.listing,
        job.gamePath,
        job.result.completedAtUnix,
        new Date(),
        job.result.backup?.backupPath ?? null,
      );
      recordInstalledUi(ui).then(
        () => refreshInstalledUis(client),
        (failure: unknown) =>
          notify.warning(
            "The UI is in, but its updates will not be announced",
            errorMessage(failure, "Could not record the UI you installed."),
          ),
      );
    }
  }, [listed, byJob, client]);
  return null;
}

/** Mounted once by the frame: follows every import of a listing to its end. */
export function InstalledUiRecorder() {
  const byJob = pendingInstalls((state) => state.byJob);
  const paths = [...new Set(Object.values(byJob).map((p) => p.gamePath))];
  return paths.map((gamePath) => <RecordInstallsInto key={gamePath} gamePath={gamePath} />);
}
