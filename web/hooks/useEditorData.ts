/**
 * What the UI editor reads besides the scans: the previews of the UI's own picture files, a
 * character's enabled-AddOn list, the installation's packages and the pictures inside one.
 * Each is a cached read; nothing here writes.
 */
import { useQuery } from "@tanstack/react-query";
import {
  listWowExports,
  readEnabledAddons,
  readProfileScreenshotPreview,
  readWowExportBanner,
  readWowExportScreenshots,
  type CharacterTarget,
  type EnabledAddonList,
} from "../app/commands";
import { isDesktopApp } from "../app/bridge";
import { queryKeys } from "../app/queryKeys";

/**
 * One data address per picture file, by path; a file that cannot be read is missing from the
 * map. Kept for the whole visit: the files are the user's and do not change under the page.
 */
export function useScreenshotPreviews(paths: readonly string[]) {
  const wanted = paths.filter((p) => p.trim() !== "");
  return useQuery({
    queryKey: queryKeys.profileScreenshotPreviews(wanted),
    queryFn: async (): Promise<Record<string, string>> => {
      const read = await Promise.all(
        wanted.map((path) =>
          readProfileScreenshotPreview(path).then(
            (data) => [path, data] as const,
            () => null,
          ),
        ),
      );
      return Object.fromEntries(read.filter((entry) => entry !== null));
    },
    enabled: wanted.length > 0 && isDesktopApp(),
    staleTime: Infinity,
    gcTime: Infinity,
    retry: false,
  });
}

/** The character's enabled-AddOn list; null when the game has written none. */
export function useEnabledAddons(gamePath: string | null, character: CharacterTarget | null) {
  return useQuery({
    queryKey: queryKeys.enabledAddons(gamePath, character),
    queryFn: (): Promise<EnabledAddonList | null> => readEnabledAddons(gamePath!, character!),
    enabled: gamePath !== null && character !== null,
    retry: false,
  });
}

/** The installation's packages, the same list the export pages read. */
export function useInstallationPackages(gamePath: string | null) {
  return useQuery({
    queryKey: queryKeys.wowExports(gamePath),
    queryFn: () => listWowExports(gamePath ?? ""),
    enabled: gamePath !== null && isDesktopApp(),
    retry: false,
  });
}

/** The screenshots and the banner inside a package, each read only when asked for. */
export function usePackagePictures(
  gamePath: string | null,
  exportPath: string | null,
  want: { screenshots: boolean; banner: boolean },
) {
  const ready = gamePath !== null && exportPath !== null && isDesktopApp();
  const screenshots = useQuery({
    queryKey: queryKeys.wowExportScreenshots(gamePath, exportPath),
    queryFn: () => readWowExportScreenshots(gamePath!, exportPath!),
    enabled: ready && want.screenshots,
    staleTime: Infinity,
    retry: false,
  });
  const banner = useQuery({
    queryKey: queryKeys.wowExportBanner(gamePath, exportPath),
    queryFn: () => readWowExportBanner(gamePath!, exportPath!),
    enabled: ready && want.banner,
    staleTime: Infinity,
    retry: false,
  });
  return {
    screenshots: want.screenshots ? (screenshots.data ?? []) : [],
    banner: want.banner ? (banner.data ?? null) : null,
  };
}
