import type { ReactNode } from "react";
import type { WtfAccount } from "../app/commands";

export type ScopeOption = { value: string; label: string };

/**
 * The account, realm and character a step narrows to, as three selects; "" is each one's "all".
 * The realm list opens once an account is chosen. Which characters are offered, and what a
 * character's value is, the caller says: some steps list one realm's, others every character.
 */
export function ScopeSelects({
  accounts,
  accountName,
  realmName,
  character,
  characters,
  onAccount,
  onRealm,
  onCharacter,
  words,
  characterWithoutRealm = false,
  pending = false,
  classes,
  characterHint = null,
}: {
  accounts: readonly WtfAccount[];
  accountName: string | null;
  realmName: string | null;
  /** The character select's value. */
  character: string;
  characters: readonly ScopeOption[];
  onAccount: (accountName: string | null) => void;
  onRealm: (accountName: string, realmName: string | null) => void;
  onCharacter: (value: string) => void;
  /** The first option where the level above is not chosen; `noAccounts`, when given, stands
   * alone in a closed account select while the scan found none. */
  words: { noAccounts?: string; realmFirst: string; characterFirst: string };
  /** Characters may be chosen before a realm is. */
  characterWithoutRealm?: boolean;
  pending?: boolean;
  classes: { group: string; field: string; label: string };
  characterHint?: ReactNode;
}) {
  const account = accounts.find((a) => a.accountName === accountName) ?? null;
  const realm = account?.realms.find((r) => r.realmName === realmName) ?? null;
  const noAccounts = words.noAccounts !== undefined && accounts.length === 0;
  return (
    <div className={classes.group}>
      <label className={classes.field}>
        <span className={classes.label}>Account</span>
        <select
          className="select"
          value={account?.accountName ?? ""}
          disabled={pending || noAccounts}
          onChange={(event) => onAccount(event.target.value === "" ? null : event.target.value)}
        >
          <option value="">{noAccounts ? words.noAccounts : "All accounts"}</option>
          {accounts.map((a) => (
            <option key={a.accountName} value={a.accountName}>
              {a.accountName}
            </option>
          ))}
        </select>
      </label>
      <label className={classes.field}>
        <span className={classes.label}>Realm</span>
        <select
          className="select"
          value={realm?.realmName ?? ""}
          disabled={pending || account === null}
          onChange={(event) => {
            if (account) onRealm(account.accountName, event.target.value || null);
          }}
        >
          <option value="">{account ? "All realms" : words.realmFirst}</option>
          {(account?.realms ?? []).map((r) => (
            <option key={r.realmName} value={r.realmName}>
              {r.realmName}
            </option>
          ))}
        </select>
      </label>
      <label className={classes.field}>
        <span className={classes.label}>Character</span>
        <select
          className="select"
          value={character}
          disabled={pending || (!characterWithoutRealm && realm === null)}
          onChange={(event) => onCharacter(event.target.value)}
        >
          <option value="">{realm ? "All characters" : words.characterFirst}</option>
          {characters.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
        {characterHint}
      </label>
    </div>
  );
}
