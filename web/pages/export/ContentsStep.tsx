/** The export's second step: AddOns, scope, shared files, AddOn settings and the game's own. */
import { memo, useState, type ReactNode } from "react";
import { useItemHandlers } from "../../hooks/useItemHandlers";
import type { SettingsCategory, WtfAccount } from "../../app/commands";
import { Button } from "../../components/Button";
import { ScopeSelects } from "../../components/ScopeSelects";
import { SearchField } from "../../components/SearchField";
import { countText, formatBytes } from "../../app/format/formatters";
import { useRovingFocus } from "../../components/rovingFocus";
import { useRowBudget } from "../../components/rowBudget";
import { SettingsCategoryPicker, WizardPanel } from "../../components/wizard/Wizard";
import {
  addonRowDetail,
  everySettingsFileSelected,
  groupHasSelection,
  isGroupSelected,
  searchAddonGroups,
  searchSettingsGroups,
  selectedSettingsGroupCount,
  settingsGroupDetail,
  type AddonGroup,
  type ExportScopeChoice,
  type SettingsGroup,
} from "./exportModel";

/** One row of a list; drawn again only when its own tick, texts or handler change. */
export const CheckRow = memo(function CheckRow({
  checked,
  onChange,
  title,
  detail,
}: {
  checked: boolean;
  onChange: () => void;
  title: string;
  detail: string;
}) {
  return (
    <li>
      <label className={`export-check ${checked ? "export-check-on" : ""}`}>
        <input type="checkbox" checked={checked} onChange={() => onChange()} />
        <span className="export-check-text">
          <span className="export-check-title" title={title}>
            {title}
          </span>
          <span className="export-check-detail" title={detail}>
            {detail}
          </span>
        </span>
      </label>
    </li>
  );
});

function ListTools({
  search,
  counter,
  allSelected,
  disabled,
  onToggleAll,
}: {
  search: ReactNode;
  counter: string;
  allSelected: boolean;
  disabled: boolean;
  onToggleAll: () => void;
}) {
  return (
    <div className="export-list-tools">
      {search}
      <span className="export-counter">{counter}</span>
      <Button
        label={allSelected ? "Clear all" : "Select all"}
        variant="ghost"
        size="sm"
        disabled={disabled}
        onClick={onToggleAll}
      />
    </div>
  );
}

export type ContentsProps = {
  addonGroups: AddonGroup[];
  folders: ReadonlySet<string>;
  onToggleGroup: (group: AddonGroup) => void;
  onToggleAllGroups: () => void;
  accounts: WtfAccount[];
  scope: ExportScopeChoice;
  onScope: (scope: ExportScopeChoice) => void;
  scopeCount: { selected: number; total: number };
  globalCount: number;
  globalBytes: number;
  includeShared: boolean;
  onIncludeShared: (on: boolean) => void;
  /** The chosen account's own AddOn settings, offered once the scope is a realm or character. */
  accountWideCount?: number;
  accountWideBytes?: number;
  includeAccountWide?: boolean;
  onIncludeAccountWide?: (on: boolean) => void;
  settings: SettingsGroup[];
  files: ReadonlySet<string>;
  onToggleSettingsGroup: (group: SettingsGroup) => void;
  onToggleAllSettings: () => void;
  includeSettings: boolean;
  onIncludeSettings: (on: boolean) => void;
  categories: SettingsCategory[];
  onCategories: (next: SettingsCategory[]) => void;
};

/**
 * Rows of each list drawn with the step's first frame, more than either list's box shows at once;
 * the others follow right after it.
 */
export const FIRST_ROWS = 40;

/**
 * A realm or character scope leaves out the account's own SavedVariables, where most AddOns keep
 * their profiles: said here, with the switch that takes them along.
 */
function AccountWide({
  account,
  count,
  bytes,
  on,
  onChange,
}: {
  account: string;
  count: number;
  bytes: number;
  on: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <div className={`export-account-wide ${on ? "" : "inline-alert-warning"}`}>
      <label className="category">
        <input
          type="checkbox"
          role="switch"
          aria-label={`Include ${account}'s account-wide AddOn settings`}
          checked={on}
          onChange={(event) => onChange(event.target.checked)}
        />
        <span className="category-text">
          <span className="category-label">{`Include ${account}'s account-wide AddOn settings`}</span>
          <span className="category-description">
            {`${count === 1 ? "1 file" : `${count} files`} · ${formatBytes(bytes)}. Most AddOns keep their profiles here, for every character of the account. `}
            {on
              ? "They come along, so this character's UI arrives complete."
              : "Left out, this character's UI arrives without most of its AddOn setup."}
          </span>
        </span>
      </label>
    </div>
  );
}

function ScopeChoosers({
  accounts,
  scope,
  onScope,
}: Pick<ContentsProps, "accounts" | "scope" | "onScope">) {
  const account = accounts.find((a) => a.accountName === scope.accountName) ?? null;
  const realm = account?.realms.find((r) => r.realmName === scope.realmName) ?? null;
  return (
    <ScopeSelects
      accounts={accounts}
      accountName={scope.accountName}
      realmName={scope.realmName}
      character={scope.characterName ?? ""}
      characters={(realm?.characters ?? []).map((c) => ({
        value: c.characterName,
        label: c.characterName,
      }))}
      onAccount={(accountName) => onScope({ accountName, realmName: null, characterName: null })}
      onRealm={(_account, realmName) => onScope({ ...scope, realmName, characterName: null })}
      onCharacter={(value) => onScope({ ...scope, characterName: value === "" ? null : value })}
      words={{
        noAccounts: "No accounts found",
        realmFirst: "Select account first",
        characterFirst: "Select realm first",
      }}
      classes={{ group: "export-scope", field: "export-field", label: "export-field-label" }}
    />
  );
}

function AddonsPanel(props: ContentsProps) {
  const [addonSearch, setAddonSearch] = useState("");
  const addonKeys = useRovingFocus<HTMLUListElement>();
  const shownGroups = searchAddonGroups(props.addonGroups, addonSearch);
  const selectedGroups = props.addonGroups.filter((g) => isGroupSelected(g, props.folders)).length;
  const everyGroup = props.addonGroups.length > 0 && selectedGroups === props.addonGroups.length;
  const addonRows = useRowBudget(shownGroups.length, FIRST_ROWS);
  const toggleGroup = useItemHandlers(props.onToggleGroup);
  return (
    <WizardPanel
      title="Choose AddOns"
      description="The package names these so the other machine knows what to install, and carries their settings. AddOn files themselves stay here — install them there with your usual updater."
    >
      <ListTools
        search={
          <SearchField
            className="export-search"
            label="Search AddOns"
            value={addonSearch}
            onChange={setAddonSearch}
          />
        }
        counter={`${selectedGroups}/${props.addonGroups.length}`}
        allSelected={everyGroup}
        disabled={props.addonGroups.length === 0}
        onToggleAll={props.onToggleAllGroups}
      />
      {props.addonGroups.length === 0 ? (
        <p className="muted-line">No AddOns were found in this installation.</p>
      ) : shownGroups.length === 0 ? (
        <p className="muted-line">No AddOn matches that search.</p>
      ) : (
        <ul className="export-list" aria-label="AddOns" {...addonKeys}>
          {shownGroups.slice(0, addonRows).map((group) => (
            <CheckRow
              key={group.key}
              checked={isGroupSelected(group, props.folders)}
              onChange={toggleGroup(group)}
              title={group.name}
              detail={addonRowDetail(group.primary)}
            />
          ))}
        </ul>
      )}
    </WizardPanel>
  );
}

/** The scope of the export, and whether settings shared by every account go with it. */
function ScopePanels(props: ContentsProps) {
  return (
    <div className="export-columns">
      <WizardPanel
        title="Profile Scope"
        description="Start with all data or narrow the export to one account, realm, or character."
        action={
          <span className="export-counter">{`${props.scopeCount.selected}/${props.scopeCount.total} files`}</span>
        }
      >
        <ScopeChoosers accounts={props.accounts} scope={props.scope} onScope={props.onScope} />
        {(props.accountWideCount ?? 0) > 0 && props.scope.accountName !== null ? (
          <AccountWide
            account={props.scope.accountName}
            count={props.accountWideCount ?? 0}
            bytes={props.accountWideBytes ?? 0}
            on={props.includeAccountWide ?? false}
            onChange={(on) => props.onIncludeAccountWide?.(on)}
          />
        ) : null}
      </WizardPanel>
      <WizardPanel
        title="Include settings shared by every account"
        description="A few AddOns save data that belongs to no single account, realm, or character. Including it is usually right, and it is unaffected by the choice above."
        action={
          <input
            type="checkbox"
            role="switch"
            className="export-switch"
            aria-label="Include settings shared by every account"
            checked={props.includeShared}
            disabled={props.globalCount === 0}
            onChange={(event) => props.onIncludeShared(event.target.checked)}
          />
        }
      >
        <span className="muted-line">{`${countText(props.globalCount, "file", "files")} · ${formatBytes(props.globalBytes)}`}</span>
      </WizardPanel>
    </div>
  );
}

function SettingsPanel(props: ContentsProps) {
  const [settingsSearch, setSettingsSearch] = useState("");
  const settingsKeys = useRovingFocus<HTMLUListElement>();
  const shownSettings = searchSettingsGroups(props.settings, settingsSearch);
  const ticked = selectedSettingsGroupCount(props.settings, props.files);
  const everyFile = everySettingsFileSelected(props.settings, props.files);
  const settingsRows = useRowBudget(shownSettings.length, FIRST_ROWS);
  const toggleSettingsGroup = useItemHandlers(props.onToggleSettingsGroup);
  return (
    <WizardPanel
      title="Choose settings"
      description="The settings of the AddOns you picked. Uncheck anything you would rather not have on the other machine."
    >
      <ListTools
        search={
          <SearchField
            className="export-search"
            label="Search settings"
            value={settingsSearch}
            onChange={setSettingsSearch}
          />
        }
        counter={`${ticked}/${props.settings.length}`}
        allSelected={everyFile}
        disabled={!props.settings.some((g) => g.rows.length > 0)}
        onToggleAll={props.onToggleAllSettings}
      />
      {props.settings.length === 0 ? (
        <p className="muted-line">No AddOn saved settings in this scope.</p>
      ) : shownSettings.length === 0 ? (
        <p className="muted-line">No settings match that search.</p>
      ) : (
        <ul className="export-list" aria-label="Settings" {...settingsKeys}>
          {shownSettings.slice(0, settingsRows).map((group) => (
            <CheckRow
              key={group.key}
              checked={groupHasSelection(group, props.files)}
              onChange={toggleSettingsGroup(group)}
              title={group.label}
              detail={settingsGroupDetail(group)}
            />
          ))}
        </ul>
      )}
    </WizardPanel>
  );
}

function GameSettingsPanel(props: ContentsProps) {
  return (
    <WizardPanel
      title="Include the game's own settings"
      description="Everything WoW itself saves, beside what the AddOns saved. Choose the parts below."
      action={
        <input
          type="checkbox"
          role="switch"
          className="export-switch"
          aria-label="Include the game's own settings"
          checked={props.includeSettings}
          onChange={(event) => props.onIncludeSettings(event.target.checked)}
        />
      }
    >
      {props.includeSettings ? (
        <>
          <p className="muted-line">
            Anything switched off stays out of the package entirely — nobody who installs it can put
            it back.
          </p>
          <SettingsCategoryPicker
            selected={props.categories}
            onChange={props.onCategories}
            embedded
          />
        </>
      ) : null}
    </WizardPanel>
  );
}

export function ContentsStep(props: ContentsProps) {
  return (
    <>
      <AddonsPanel {...props} />
      <ScopePanels {...props} />
      <SettingsPanel {...props} />
      <GameSettingsPanel {...props} />
    </>
  );
}
