import { useMutation, useQueryClient } from "@tanstack/react-query";
import { forgetInstallsUndoneBy } from "../app/sharing/installedUis";
import { refreshInstalledUis } from "./useInstalledUis";
import { markUndone } from "../app/activityLog";
import { formatInteger } from "../app/format/formatters";
import { restoreWowBackup, type RestoreResult } from "../app/commands";
import { errorMessage, requireInstallation } from "../app/errors";
import { notify } from "../app/notifications";
import { queryKeys } from "../app/queryKeys";

const files = (n: number) => `${formatInteger(n)} ${n === 1 ? "file" : "files"}`;

/**
 * What a restore did, in the player's words: "Put back 3 files." or "Put back 3 files and
 * removed 2 files the import had added.", then the linked folders it left as they were. The
 * removed files are named by `removed` when given ("the backup did not hold"), else as added by
 * `addedBy`.
 */
export function restoredText(
  result: Pick<RestoreResult, "restoredFileCount" | "removedFileCount"> &
    Partial<Pick<RestoreResult, "keptLinks">>,
  addedBy = "the import",
  removed?: string,
): string {
  const removedWhat = removed ?? `${addedBy} had added`;
  const links = result.keptLinks ?? [];
  const kept =
    links.length === 0
      ? ""
      : ` Left ${links.length === 1 ? "a linked folder" : `${formatInteger(links.length)} linked folders`} as ${links.length === 1 ? "it is" : "they are"}: ${links.join(", ")}.`;
  if (result.restoredFileCount === 0 && result.removedFileCount === 0)
    return `Everything already matched, so nothing needed changing.${kept}`;
  const put =
    result.restoredFileCount > 0
      ? `Put back ${files(result.restoredFileCount)}`
      : "Put back nothing";
  return result.removedFileCount > 0
    ? `${put} and removed ${files(result.removedFileCount)} ${removedWhat}.${kept}`
    : `${put}.${kept}`;
}

export type RestoreRequest = {
  gamePath?: string | null;
  backupPath: string;
  /** Who added the files a file-level restore point removes again ("the import", "the clone"). */
  addedBy?: string;
  /** What the removed files were, when not added by `addedBy` ("the backup did not hold"). */
  removed?: string;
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
    onSuccess: (result, { backupPath, addedBy, removed }) => {
      // The job that took this restore point is reversed: History must not say otherwise.
      markUndone(backupPath);
      notify.success("Restore finished", restoredText(result, addedBy, removed));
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
