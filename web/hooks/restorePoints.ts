/**
 * The restore points of every installation and of the user's cloud, as the rows of one list:
 * a cloud copy joins the local archive of the same file name, wherever that lies.
 */
import { useQuery } from "@tanstack/react-query";
import { listWowBackups, type BackupSummary } from "../app/commands";
import { queryKeys } from "../app/queryKeys";
import { gameVersionOfPath } from "../app/format/gameVersions";
import type { CloudRestorePoint } from "../app/sharing/cloudRestorePoints";

/** The largest restore point the backups page sends: 50 MiB. */
export const restorePointSendLimit = 52_428_800;

export type LocalRestorePoint = { gamePath: string; gameVersion: string; backup: BackupSummary };

export type RestorePoint = {
  key: string;
  gamePath: string | null;
  fileName: string;
  createdAtMs: number;
  sizeBytes: number;
  includes: string[];
  fileCount: number;
  reason: string | null;
  restoresFiles: boolean;
  gameVersion: string;
  gameBuild: string | null;
  local: BackupSummary | null;
  cloud: CloudRestorePoint | null;
};

/** Every installation's backups in one query; an installation that cannot be listed adds none. */
export function useLocalRestorePoints(gamePaths: readonly string[]) {
  const paths = [...gamePaths].sort();
  return useQuery({
    queryKey: queryKeys.wowBackupsForInstallations(paths),
    queryFn: async (): Promise<LocalRestorePoint[]> => {
      const lists = await Promise.all(
        paths.map((gamePath) => listWowBackups(gamePath).catch(() => [] as BackupSummary[])),
      );
      return lists.flatMap((list, i) => {
        const gamePath = paths[i] ?? "";
        const gameVersion = gameVersionOfPath(gamePath);
        return list.map((backup) => ({ gamePath, gameVersion, backup }));
      });
    },
    enabled: paths.length > 0,
    staleTime: 30_000,
    retry: false,
  });
}

export function restorePointFileKey(fileName: string): string {
  const normalised = fileName.replace(/\\/g, "/");
  return normalised
    .slice(normalised.lastIndexOf("/") + 1)
    .trim()
    .toLowerCase();
}

function createdAtMs(seconds: string | null): number {
  if (seconds === null || !/^\d+$/.test(seconds.trim())) return 0;
  return Number(seconds.trim()) * 1000;
}

function cloudTimeMs(createdAt: string): number {
  const ms = Date.parse(createdAt);
  return Number.isFinite(ms) ? ms : 0;
}

function localRow({ gamePath, gameVersion, backup }: LocalRestorePoint): RestorePoint {
  return {
    key: `local:${backup.backupPath}`,
    gamePath,
    fileName: backup.fileName,
    createdAtMs: createdAtMs(backup.createdAtUnix),
    sizeBytes: backup.sizeBytes,
    includes: backup.includes,
    fileCount: backup.fileCount,
    reason: backup.reason,
    restoresFiles: backup.restoresFiles,
    gameVersion,
    gameBuild: null,
    local: backup,
    cloud: null,
  };
}

function cloudRow(cloud: CloudRestorePoint): RestorePoint {
  return {
    key: `cloud:${cloud.id}`,
    gamePath: null,
    fileName: cloud.fileName,
    createdAtMs: cloudTimeMs(cloud.createdAt),
    sizeBytes: cloud.sizeBytes ?? 0,
    includes: cloud.covers,
    fileCount: cloud.fileCount,
    reason: cloud.reason,
    restoresFiles: cloud.restoresFiles,
    gameVersion: (cloud.gameVersion ?? "").toLowerCase(),
    gameBuild: cloud.gameBuild,
    local: null,
    cloud,
  };
}

export function mergeRestorePoints(
  local: readonly LocalRestorePoint[],
  cloud: readonly CloudRestorePoint[],
): RestorePoint[] {
  const rows = new Map<string, RestorePoint>();
  for (const entry of local) {
    const key = `${entry.gamePath.toLowerCase()}|${restorePointFileKey(entry.backup.fileName)}`;
    rows.set(key, localRow(entry));
  }
  for (const copy of cloud) {
    const fileKey = restorePointFileKey(copy.fileName);
    let joined = false;
    for (const row of rows.values()) {
      if (restorePointFileKey(row.fileName) !== fileKey) continue;
      row.cloud = copy;
      row.gameBuild = copy.gameBuild;
      joined = true;
      break;
    }
    if (!joined) rows.set(`cloud|${fileKey}`, cloudRow(copy));
  }
  return [...rows.values()].sort((a, b) => b.createdAtMs - a.createdAtMs);
}

export function isTooLargeToSend(row: RestorePoint, limit = restorePointSendLimit): boolean {
  return row.sizeBytes > limit;
}

export function canSendToCloud(row: RestorePoint): boolean {
  return row.local !== null && row.cloud === null && !isTooLargeToSend(row);
}

export function isCloudOnly(row: RestorePoint): boolean {
  return row.local === null && row.cloud !== null;
}
