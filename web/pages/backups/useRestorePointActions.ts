/** What the Backups page does for a row's buttons, and the failures it says at its foot. */
import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { errorMessage, isCloudUnavailableError } from "../../app/errors";
import { queryKeys } from "../../app/queryKeys";
import type { WowInstallation } from "../../app/commands";
import { restorePointAddons } from "../../app/addons/restorePointAddons";
import type { useInstallationState } from "../../hooks/installations";
import type { RestorePoint, useLocalRestorePoints } from "../../hooks/restorePoints";
import type { useAddonCatalog } from "../../hooks/useAddonCatalog";
import type { useBackups } from "../../hooks/useBackups";
import type { useCloudBackups } from "../../hooks/useCloudBackups";
import { restoreRemovedText } from "./backupTexts";
import type { Confirming, RowActions } from "./RestorePointRow";

type Backups = ReturnType<typeof useBackups>;
type Cloud = ReturnType<typeof useCloudBackups>;
type Local = ReturnType<typeof useLocalRestorePoints>;
type InstallationState = ReturnType<typeof useInstallationState>;

/** The row actions, the confirmation they settle and the last failure of a row's own action. */
export function useRestorePointActions(
  backups: Backups,
  cloud: Cloud,
  installations: readonly WowInstallation[],
  identities: ReturnType<typeof useAddonCatalog>["identities"],
) {
  const client = useQueryClient();
  const [confirming, setConfirming] = useState<Confirming>(null);
  // The last failure of a row's own action, said on that row rather than at the page's foot.
  const [rowError, setRowError] = useState<{ key: string; message: string } | null>(null);
  const settle = () => setConfirming(null);
  const failedOn = (row: RestorePoint, fallback: string) => (error: unknown) =>
    setRowError({ key: row.key, message: errorMessage(error, fallback) });
  const actions: RowActions = {
    restore: (row) => {
      if (!row.local) return;
      setRowError(null);
      backups
        .restoreBackup({
          gamePath: row.gamePath,
          backupPath: row.local.backupPath,
          removed: restoreRemovedText(row),
        })
        .then(settle, (error: unknown) => {
          settle();
          failedOn(row, "The restore point could not be applied.")(error);
        });
    },
    remove: (row) => {
      if (!row.local) return;
      setRowError(null);
      backups
        .deleteBackup({ gamePath: row.gamePath, backupPath: row.local.backupPath })
        .then(settle, (error: unknown) => {
          settle();
          failedOn(row, "The restore point could not be deleted.")(error);
        });
    },
    download: (row) => {
      if (!row.cloud) return;
      setRowError(null);
      cloud
        .download(row.cloud)
        .then(
          () => void client.invalidateQueries({ queryKey: queryKeys.wowBackupsAll() }),
          failedOn(row, "Downloading the restore point failed."),
        );
    },
    send: (row) => {
      if (!row.local || row.gamePath === null) return;
      setRowError(null);
      const owner = installations.find((i) => i.gamePath === row.gamePath);
      cloud
        .upload({
          backup: row.local,
          gamePath: row.gamePath,
          gameVersion: row.gameVersion,
          gameBuild: owner?.version ?? null,
          addons: restorePointAddons(row.local.addons, identities),
        })
        .catch(failedOn(row, "Uploading the restore point failed."));
    },
    removeFromCloud: (row) => {
      if (!row.cloud) return;
      setRowError(null);
      cloud
        .remove(row.cloud)
        .catch(failedOn(row, "The restore point could not be removed from the cloud."));
    },
  };
  const errorOf = (row: RestorePoint) => (rowError?.key === row.key ? rowError.message : null);
  return { actions, confirming, setConfirming, errorOf };
}

/** The failures of the page's lists and jobs, said at its foot. */
export function backupsFailures(local: Local, backups: Backups, cloud: Cloud): string[] {
  return [
    local.error && errorMessage(local.error, "The restore points could not be listed."),
    backups.createError && errorMessage(backups.createError, "The backup could not be started."),
    backups.cancelError && errorMessage(backups.cancelError, "The backup could not be stopped."),
    backups.openError && errorMessage(backups.openError, "The backups folder could not be opened."),
    // A backend that cannot hold restore points is no failure of this page: it lists the PC's.
    cloud.query.error &&
      !isCloudUnavailableError(cloud.query.error) &&
      errorMessage(cloud.query.error, "The cloud restore points could not be listed."),
  ].filter((message): message is string => typeof message === "string" && message !== "");
}

/** The narrowing of a new restore point, as the installation's selections hold it. */
export function scopeChangeOf(installation: InstallationState) {
  return {
    onScopeChange: {
      account: (accountName: string | null) => installation.accountSelection.mutate(accountName),
      realm: (accountName: string, realmName: string | null) =>
        installation.realmSelection.mutate({ accountName, realmName }),
      character: (character: { accountName: string; realmName: string; characterName: string }) =>
        installation.characterSelection.mutate(character),
    },
    scopePending:
      installation.accountSelection.isPending ||
      installation.realmSelection.isPending ||
      installation.characterSelection.isPending,
  };
}
