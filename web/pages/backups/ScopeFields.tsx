import type { WtfAccount } from "../../app/commands";
import { readCachedOwnedCharacters } from "../../app/account/blizzard";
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
    <div className="scope-fields">
      <label className="form-field">
        <span className="form-label">Account</span>
        <select
          className="select"
          value={account?.accountName ?? ""}
          disabled={pending}
          onChange={(e) => onChange.account(e.target.value === "" ? null : e.target.value)}
        >
          <option value="">All accounts</option>
          {accounts.map((a) => (
            <option key={a.accountName} value={a.accountName}>
              {a.accountName}
            </option>
          ))}
        </select>
      </label>
      <label className="form-field">
        <span className="form-label">Realm</span>
        <select
          className="select"
          value={realm?.realmName ?? ""}
          disabled={pending || account === null}
          onChange={(e) => {
            if (account) onChange.realm(account.accountName, e.target.value || null);
          }}
        >
          <option value="">{account ? "All realms" : "Pick an account first"}</option>
          {(account?.realms ?? []).map((r) => (
            <option key={r.realmName} value={r.realmName}>
              {r.realmName}
            </option>
          ))}
        </select>
      </label>
      <label className="form-field">
        <span className="form-label">Character</span>
        <select
          className="select"
          value={characterValue}
          disabled={pending}
          onChange={(e) => {
            const [accountName, realmName, characterName] = e.target.value.split(SEPARATOR);
            if (accountName && realmName && characterName)
              onChange.character({ accountName, realmName, characterName });
            else if (selection.accountName)
              onChange.realm(selection.accountName, selection.realmName);
            else onChange.account(null);
          }}
        >
          <option value="">{realm ? "All characters" : "Any character"}</option>
          {offered.map((c) => {
            const value = [c.accountName, c.realmName, c.characterName].join(SEPARATOR);
            return (
              <option key={value} value={value}>
                {account && realm ? c.characterName : `${c.characterName} · ${c.realmName}`}
              </option>
            );
          })}
        </select>
        {showConsequence ? (
          <span className="form-hint">{`${selection.characterName} is not on your Battle.net account: ${consequence}.`}</span>
        ) : null}
      </label>
    </div>
  );
}
