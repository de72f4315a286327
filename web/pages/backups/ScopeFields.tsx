import type { WtfAccount } from "../../app/commands";
import { readCachedOwnedCharacters } from "../../app/account/blizzard";
import { ScopeSelects } from "../../components/ScopeSelects";
import type { Selection } from "./backupTexts";

export type ScopeChange = {
  account(accountName: string | null): void;
  realm(accountName: string, realmName: string | null): void;
  character(character: { accountName: string; realmName: string; characterName: string }): void;
};

const looseKey = (realm: string, character: string) =>
  `${realm.replace(/[^\p{L}\p{N}]/gu, "").toLowerCase()}/${character.toLowerCase()}`;

/** Whether the Battle.net character list is known and leaves this character out. */
function notOwned(realmName: string, characterName: string): boolean {
  const owned = readCachedOwnedCharacters()?.characters ?? [];
  if (owned.length === 0) return false;
  const key = looseKey(realmName, characterName);
  return !owned.some((c) => looseKey(c.realm, c.character) === key);
}

const SEPARATOR = "\u0000";

/** The account, realm and character a scoped step narrows to, as three pickers. */
export function ScopeFields({
  accounts,
  selection,
  onChange,
  pending = false,
  consequence,
}: {
  accounts: WtfAccount[];
  selection: Selection;
  onChange: ScopeChange;
  pending?: boolean;
  /** What choosing a character the user no longer plays means for this step. */
  consequence: string;
}) {
  const account = accounts.find((a) => a.accountName === selection.accountName) ?? null;
  const realm = account?.realms.find((r) => r.realmName === selection.realmName) ?? null;
  const characters = accounts.flatMap((a) =>
    a.realms.flatMap((r) =>
      r.characters.map((c) => ({
        accountName: a.accountName,
        realmName: r.realmName,
        characterName: c.characterName,
      })),
    ),
  );
  const offered = characters.filter(
    (c) =>
      (!account || c.accountName === account.accountName) &&
      (!realm || c.realmName === realm.realmName),
  );
  const characterValue =
    selection.accountName && selection.realmName && selection.characterName
      ? [selection.accountName, selection.realmName, selection.characterName].join(SEPARATOR)
      : "";
  const showConsequence =
    selection.realmName !== null &&
    selection.characterName !== null &&
    notOwned(selection.realmName, selection.characterName);
  return (
    <ScopeSelects
      accounts={accounts}
      accountName={selection.accountName}
      realmName={selection.realmName}
      character={characterValue}
      characters={offered.map((c) => ({
        value: [c.accountName, c.realmName, c.characterName].join(SEPARATOR),
        label: account && realm ? c.characterName : `${c.characterName} · ${c.realmName}`,
      }))}
      onAccount={(accountName) => onChange.account(accountName)}
      onRealm={(accountName, realmName) => onChange.realm(accountName, realmName)}
      onCharacter={(value) => {
        const [accountName, realmName, characterName] = value.split(SEPARATOR);
        if (accountName && realmName && characterName)
          onChange.character({ accountName, realmName, characterName });
        else if (selection.accountName) onChange.realm(selection.accountName, selection.realmName);
        else onChange.account(null);
      }}
      words={{ realmFirst: "Pick an account first", characterFirst: "Any character" }}
      characterWithoutRealm
      pending={pending}
      classes={{ group: "scope-fields", field: "form-field", label: "form-label" }}
      characterHint={
        showConsequence ? (
          <span className="form-hint">{`${selection.characterName} is not on your Battle.net account: ${consequence}.`}</span>
        ) : null
      }
    />
  );
}
