import type { CharacterTarget, WtfAccount } from "../app/commands";

const keyOf = (c: CharacterTarget) => JSON.stringify([c.accountName, c.realmName, c.characterName]);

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
        return { key, name: character.characterName };
      }),
    })),
  );
  const selected = value ? keyOf(value) : "";
  return (
    <label className="form-field">
      <span className="form-label">{label}</span>
      <select
        className="select"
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
