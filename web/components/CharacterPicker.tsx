import type { CharacterTarget, WtfAccount } from "../app/commands";

const keyOf = (c: CharacterTarget) => JSON.stringify([c.accountName, c.realmName, c.characterName]);

/**
 * Each character's name as a player tells them apart: with the realm, and with the account where
 * two accounts have a character of that name on that realm. Keyed as the picker keys them.
 */
export function characterLabels(accounts: readonly WtfAccount[]): Map<string, string> {
  const seen = new Map<string, number>();
  const same = (realm: string, name: string) =>
    JSON.stringify([realm.toLowerCase(), name.toLowerCase()]);
  for (const account of accounts)
    for (const realm of account.realms)
      for (const character of realm.characters) {
        const k = same(realm.realmName, character.characterName);
        seen.set(k, (seen.get(k) ?? 0) + 1);
      }
  const labels = new Map<string, string>();
  for (const account of accounts)
    for (const realm of account.realms)
      for (const character of realm.characters) {
        const target = {
          accountName: account.accountName,
          realmName: realm.realmName,
          characterName: character.characterName,
        };
        const shared = (seen.get(same(realm.realmName, character.characterName)) ?? 0) > 1;
        const place = realm.realmName === "" ? "" : ` — ${realm.realmName}`;
        labels.set(
          keyOf(target),
          `${character.characterName}${place}${shared ? ` (${account.accountName})` : ""}`,
        );
      }
  return labels;
}

/** The characters the WTF scan knows, grouped by account and realm, as one chooser. */
export function CharacterPicker({
  accounts,
  value,
  onChange,
  label,
  hint,
  disabled = false,
}: {
  accounts: WtfAccount[];
  value: CharacterTarget | null;
  onChange: (character: CharacterTarget | null) => void;
  label: string;
  hint?: string;
  disabled?: boolean;
}) {
  const characters = new Map<string, CharacterTarget>();
  const labels = characterLabels(accounts);
  const groups = accounts.flatMap((account) =>
    account.realms.map((realm) => ({
      label: `${realm.realmName} · ${account.accountName}`,
      options: realm.characters.map((character) => {
        const target = {
          accountName: account.accountName,
          realmName: realm.realmName,
          characterName: character.characterName,
        };
        const key = keyOf(target);
        characters.set(key, target);
        return { key, name: labels.get(key) ?? character.characterName };
      }),
    })),
  );
  const selected = value ? keyOf(value) : "";
  return (
    <label className="form-field">
      <span className="form-label">{label}</span>
      <select
        className="select"
        aria-label={label}
        value={characters.has(selected) ? selected : ""}
        disabled={disabled}
        onChange={(event) => onChange(characters.get(event.target.value) ?? null)}
      >
        <option value="">Pick a character</option>
        {groups.map((group) => (
          <optgroup key={group.label} label={group.label}>
            {group.options.map((option) => (
              <option key={option.key} value={option.key}>
                {option.name}
              </option>
            ))}
          </optgroup>
        ))}
      </select>
      {hint ? <span className="form-hint">{hint}</span> : null}
    </label>
  );
}
