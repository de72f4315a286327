import { useMutation, useQueryClient } from "@tanstack/react-query";
import { forgetInstallsUndoneBy, refreshInstalledUis } from "./useInstalledUis";
import { markUndone } from "../app/activityLog";
import { formatInteger } from "../app/format/formatters";
import { restoreWowBackup, type RestoreResult } from "../app/commands";
import { errorMessage, requireInstallation } from "../app/errors";
import { notify } from "../app/notifications";
import { queryKeys } from "../app/queryKeys";

const files = (n: number) => `${formatInteger(n)} ${n === 1 ? "file" : "files"}`;

/** "Put back 3 files." or "Put back 3 files and removed 2 files the import had added." */
export function restoredText(
  result: Pick<RestoreResult, "restoredFileCount" | "removedFileCount">,
  addedBy = "the import",
): string {
  const put = `Put back ${files(result.restoredFileCount)}`;
  return result.removedFileCount > 0
    ? `${put} and removed ${files(result.removedFileCount)} ${addedBy} had added.`
    : `${put}.`;
}

export type RestoreRequest = {
  gamePath?: string | null;
  backupPath: string;
  /** Who added the files a file-level restore point removes again ("the import", "the clone"). */
  addedBy?: string;
};

/** Restores a backup over an installation (the selected one unless named) and says how it went. */
export function useRestoreBackup(selectedGamePath: string | null) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: async ({ gamePath, backupPath }: RestoreRequest) =>
      restoreWowBackup(
        requireInstallation(gamePath ?? selectedGamePath, "restoring a backup"),
        backupPath,
      ),
    onSuccess: (result, { backupPath, addedBy }) => {
      // The job that took this restore point is reversed: History must not say otherwise.
      markUndone(backupPath);
      notify.success("Restore finished", restoredText(result, addedBy));
      void client.invalidateQueries({ queryKey: queryKeys.wowBackupsAll() });
      // putting back the restore point an install took undoes that install: no update notices
      void forgetInstallsUndoneBy(backupPath).then(
        (forgot) => (forgot ? refreshInstalledUis(client) : undefined),
        () => undefined,
      );
    },
    onError: (error) => {
      notify.error(
        "Restore failed",
        errorMessage(error, "The restore point could not be applied."),
      );
    },
  });
}
