/** The drift of each library UI from its character, once the installation has been read. */
import { useMemo } from "react";
import { useQueries } from "@tanstack/react-query";
import { isDesktopApp } from "../../app/bridge";
import { readEnabledAddons } from "../../app/commands";
import { queryKeys } from "../../app/queryKeys";
import type { SavedProfile } from "../../app/sharing/profile";
import { useAddonIdentities } from "../../hooks/useAddonCatalog";
import { useAddonScan } from "../../hooks/useAddonScan";
import { useWtfScan } from "../../hooks/useWtfScan";
import { driftCharacter, uiDrift, type DriftCharacter } from "./uiDrift";

const characterId = (c: DriftCharacter) =>
  [c.accountName, c.realmName, c.characterName].join("/").toLowerCase();

/** Places each UI differs from the game, by UI id; a UI that cannot be compared is left out. */
export function useUiDrift(
  gamePath: string | null,
  profiles: readonly SavedProfile[],
): Record<string, number> {
  const scan = useAddonScan(gamePath);
  const { identities } = useAddonIdentities(gamePath);
  const wtf = useWtfScan(gamePath).metadata;
  const characters = useMemo(() => {
    const found = new Map<string, DriftCharacter>();
    for (const profile of profiles) {
      const character = driftCharacter(profile.content, gamePath);
      if (character) found.set(characterId(character), character);
    }
    return [...found.values()];
  }, [profiles, gamePath]);
  const lists = useQueries({
    queries: characters.map((character) => ({
      queryKey: queryKeys.enabledAddons(gamePath, character),
      queryFn: () => readEnabledAddons(gamePath ?? "", character),
      enabled: gamePath !== null && isDesktopApp(),
      staleTime: 60_000,
      retry: false,
    })),
    // Undefined: not read (yet); null: the game has written no list for the character.
    combine: (results) => results.map((r) => (r.isSuccess ? r.data : undefined)),
  });
  return useMemo(() => {
    const out: Record<string, number> = {};
    // Without a read of the AddOns folder every AddOn of a UI would count as gone.
    if (gamePath === null || wtf === null || scan.addons.length === 0) return out;
    const listFor = new Map(characters.map((c, i) => [characterId(c), lists[i]]));
    for (const profile of profiles) {
      const character = driftCharacter(profile.content, gamePath);
      const list = character ? listFor.get(characterId(character)) : undefined;
      if (!character || !profile.content || list === undefined) continue;
      const drift = uiDrift(
        profile.content,
        character,
        gamePath,
        { addons: scan.addons, identities },
        wtf,
        list,
      );
      if (drift.total > 0) out[profile.id] = drift.total;
    }
    return out;
  }, [gamePath, wtf, scan.addons, identities, characters, lists, profiles]);
}
