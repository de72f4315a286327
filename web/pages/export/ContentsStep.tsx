/** The export's second step: AddOns, scope, shared files, AddOn settings and the game's own. */
import { memo, useState, type ReactNode } from "react";
import { useItemHandlers } from "../../hooks/useItemHandlers";
import type { SettingsCategory, WtfAccount } from "../../app/commands";
import { Button } from "../../components/Button";
import { ScopeSelects } from "../../components/ScopeSelects";
import { SearchField } from "../../components/SearchField";
import { countText, formatBytes } from "../../app/format/formatters";
import { useRovingRows } from "../../components/rovingFocus";
import { gridRuns, revealGridItem, useGridWindows } from "../../components/windowedGrid";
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
  row,
}: {
  checked: boolean;
  onChange: () => void;
  title: string;
  detail: string;
  /** The row's place in its whole list, for the list's arrow keys. */
  row?: number;
}) {
  return (
    <li>
      <label className={`export-check ${checked ? "export-check-on" : ""}`}>
        <input type="checkbox" checked={checked} data-row={row} onChange={() => onChange()} />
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

/**
 * Pixels of rows drawn above and below a list's box, more than twice its height: a quick scroll
 * or a wheel's turn shows drawn rows, and a list of a few dozen AddOns is drawn whole.
 */
const LIST_OVERSCAN = 600;

/**
 * A list of ticks of which only the rows in its box and a few either side are drawn, with room
 * above and below for the others: the lists hold hundreds. The arrow keys, Home and End still
 * reach every row.
 */
function CheckList<T extends object>({
  label,
  items,
  keyOf,
  checked,
  toggle,
  title,
  detail,
}: {
  label: string;
  items: readonly T[];
  keyOf: (item: T) => string;
  checked: (item: T) => boolean;
  toggle: (item: T) => () => void;
  title: (item: T) => string;
  detail: (item: T) => string;
}) {
  const roving = useRovingRows<HTMLUListElement>(items.length, revealGridItem);
  // The row last reached stays drawn: Tab comes back to it, and the wheel never takes it from
  // under the keyboard.
  const view = useGridWindows(roving.list.ref, [items.length], LIST_OVERSCAN, {
    section: 0,
    index: roving.place,
  });
  const drawn = view.kind === "windows" ? view.windows[0]! : null;
  const gap = view.kind === "windows" ? view.metrics.rowGap : 0;
  const { runs, gap: between } = drawn
    ? gridRuns(drawn)
    : { runs: [{ start: 0, end: view.kind === "first" ? FIRST_ROWS : items.length }], gap: 0 };
  const someDrawn = runs.some((run) => run.start < run.end);
  // Room above, between and below the drawn rows, each across the grid; a gap of the grid's own
  // separates each from the rows, so that every row sits where it would were all drawn.
  const room = (height: number) =>
    height > 0 ? <li aria-hidden="true" className="export-list-room" style={{ height }} /> : null;
  const rows = ({ start, end }: { start: number; end: number }) =>
    items
      .slice(start, end)
      .map((item, i) => (
        <CheckRow
          key={keyOf(item)}
          checked={checked(item)}
          onChange={toggle(item)}
          title={title(item)}
          detail={detail(item)}
          row={start + i}
        />
      ));
  return (
    <ul className="export-list" aria-label={label} {...roving.list}>
      {drawn ? room(someDrawn ? drawn.before - gap : drawn.before) : null}
      {rows(runs[0]!)}
      {runs.length > 1 ? room(between) : null}
      {runs.length > 1 ? rows(runs[1]!) : null}
      {drawn ? room(drawn.after - gap) : null}
    </ul>
  );
}

function AddonsPanel(props: ContentsProps) {
  const [addonSearch, setAddonSearch] = useState("");
  const shownGroups = searchAddonGroups(props.addonGroups, addonSearch);
  const selectedGroups = props.addonGroups.filter((g) => isGroupSelected(g, props.folders)).length;
  const everyGroup = props.addonGroups.length > 0 && selectedGroups === props.addonGroups.length;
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
        <CheckList
          label="AddOns"
          items={shownGroups}
          keyOf={(group) => group.key}
          checked={(group) => isGroupSelected(group, props.folders)}
          toggle={toggleGroup}
          title={(group) => group.name}
          detail={(group) => addonRowDetail(group.primary)}
        />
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
  const shownSettings = searchSettingsGroups(props.settings, settingsSearch);
  const ticked = selectedSettingsGroupCount(props.settings, props.files);
  const everyFile = everySettingsFileSelected(props.settings, props.files);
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
        <CheckList
          label="Settings"
          items={shownSettings}
          keyOf={(group) => group.key}
          checked={(group) => groupHasSelection(group, props.files)}
          toggle={toggleSettingsGroup}
          title={(group) => group.label}
          detail={(group) => settingsGroupDetail(group)}
        />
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
