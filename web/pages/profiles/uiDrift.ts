/**
 * How far a library UI has drifted from its character: the AddOns the character switched on or
 * off since, the ones gone from the folder, and the settings that came or went with them, as the
 * editor counts them.
 */
import type { EnabledAddonList, InstalledAddon, WtfScanResult } from "../../app/commands";
import { groupAddonSettings, groupAddonsByProject } from "../../app/addons/addonGroups";
import { projectResolver, type AddonIdentityMap } from "../../app/addons/addonIdentity";
import type { ProfileContent } from "../../app/sharing/profile";
import { samePath } from "../../app/sharing/profileContent";
import {
  expectedSelection,
  selectionDrift,
  type SelectionDrift,
  type SettingsGroup,
} from "../profileEditor/rules";

export type DriftCharacter = { accountName: string; realmName: string; characterName: string };

const named = (text: string | null | undefined): text is string =>
  typeof text === "string" && text.trim() !== "";

/** The character a UI's content for this installation was taken from, or null. */
export function driftCharacter(
  content: ProfileContent | null,
  gamePath: string | null,
): DriftCharacter | null {
  if (content === null || gamePath === null || !samePath(content.gamePath, gamePath)) return null;
  const { accountName, realmName, characterName } = content.scope;
  if (!named(accountName) || !named(realmName) || !named(characterName)) return null;
  return { accountName, realmName, characterName };
}

const same = (a: string | null, b: string) => (a ?? "").toLowerCase() === b.toLowerCase();

/** The character's settings files, grouped by the AddOn package they belong to. */
function characterSettings(
  wtf: WtfScanResult,
  character: DriftCharacter,
  packages: Readonly<Record<string, { key: string; label: string }>>,
): SettingsGroup[] {
  const { accountFiles, characterFiles } = wtf.savedVariables;
  const files = [...accountFiles, ...characterFiles].filter(
    (f) =>
      !f.isBackup &&
      same(f.accountName, character.accountName) &&
      (f.characterName === null ||
        (same(f.realmName, character.realmName) && same(f.characterName, character.characterName))),
  );
  return groupAddonSettings(files, packages).map((group) => ({
    key: group.key,
    kind: group.kind,
    files: group.files.map((f) => ({ path: f.filePath, fileName: f.fileName, owner: f.owner })),
  }));
}

export function uiDrift(
  content: ProfileContent,
  character: DriftCharacter,
  gamePath: string,
  installed: { addons: readonly InstalledAddon[]; identities: Readonly<AddonIdentityMap> },
  wtf: WtfScanResult,
  enabled: EnabledAddonList | null,
): SelectionDrift {
  const addonGroups = groupAddonsByProject(installed.addons, projectResolver(installed.identities));
  const packages: Record<string, { key: string; label: string }> = {};
  for (const group of addonGroups)
    for (const member of group.members)
      packages[member.directoryName.toLowerCase()] = {
        key: group.primary.directoryName.toLowerCase(),
        label: group.primary.name,
      };
  const settingsGroups = characterSettings(wtf, character, packages);
  const selected = {
    addons: new Set(content.addonDirectories),
    settings: new Set(content.savedVariablePaths),
  };
  const expected = expectedSelection(
    addonGroups,
    settingsGroups,
    enabled?.folders ?? null,
    selected,
    gamePath,
  );
  return selectionDrift(addonGroups, settingsGroups, expected, selected, gamePath);
}
