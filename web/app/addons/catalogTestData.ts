/** CurseForge answers for the catalog's tests. */
import type { CurseForgeProject } from "./curseForgeClient";

/** A project as CurseForge answers it, whose latest file ships `modules` (name, fingerprint). */
export function project(
  id: number,
  modules: [string, number?][],
  more: Partial<CurseForgeProject> & { fileDate?: string } = {},
): CurseForgeProject {
  return {
    id,
    name: `Project ${id}`,
    slug: `project-${id}`,
    links: { websiteUrl: `https://www.curseforge.com/wow/addons/project-${id}` },
    logo: { thumbnailUrl: `https://media.forgecdn.net/${id}.png`, url: "" },
    categories: [{ name: "Combat" }],
    latestFiles: [
      {
        id: id * 10,
        fileDate: more.fileDate ?? "2025-01-01T00:00:00Z",
        modules: modules.map(([name, fingerprint]) => ({ name, fingerprint })),
      },
    ],
    ...more,
  };
}
