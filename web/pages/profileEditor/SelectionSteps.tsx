/**
 * The AddOns and Settings steps: whose setup the UI is, which AddOns it names and which of their
 * settings travel, each list searchable and grouped by catalog category.
 */
import { memo, useRef, useState } from "react";
import { RefreshCw } from "lucide-react";
import type { CharacterTarget, SettingsCategory, WtfAccount } from "../../app/commands";
import { AddonIconImage } from "../../components/AddonIconImage";
import { Button } from "../../components/Button";
import { CharacterPicker } from "../../components/CharacterPicker";
import { SearchField } from "../../components/SearchField";
import { gridRuns, useGridWindows, type GridPlace } from "../../components/windowedGrid";
import { formatBytes } from "../../app/format/formatters";
import { memoByReference } from "../../app/memoByReference";
import { useItemHandlers } from "../../hooks/useItemHandlers";
import { SettingsCategoryPicker, WizardPanel } from "../../components/wizard/Wizard";
import {
  GAME_HEADING,
  groupAddonsByCategory,
  type CategoryGroup,
} from "../../app/addons/addonGroups";
import type { AddonIdentityMap } from "../../app/addons/addonIdentity";
import { describeSettingsScope } from "../../app/sharing/profileContent";
import type { AddonGroup, SettingsGroup } from "../export/exportModel";

// ---------------------------------------------------------------------------
// A searchable list of ticks, in category sections.

/** Rows drawn with the step's first frame, more than a window shows; the others follow it. */
export const FIRST_PICKS = 40;

/** The sections cut to their first `budget` items in all; sections left empty are left out. */
function withinBudget<T>(sections: CategoryGroup<T>[], budget: number): CategoryGroup<T>[] {
  const out: CategoryGroup<T>[] = [];
  let left = budget;
  for (const section of sections) {
    if (left <= 0) break;
    const items = section.items.slice(0, left);
    left -= items.length;
    out.push(items.length === section.items.length ? section : { ...section, items });
  }
  return out;
}

/** One tick of a list; drawn again only when its own tick, texts, picture or handler change. */
const PickRow = memo(function PickRow({
  itemKey,
  on,
  onChange,
  title,
  detail,
  icon,
}: {
  /** The item's key, by which the list knows which row has the keyboard. */
  itemKey: string;
  on: boolean;
  onChange: (on: boolean) => void;
  title: string;
  detail: string;
  /** An AddOn's picture (null: its placeholder); no picture at all when left out. */
  icon?: string | null;
}) {
  return (
    <li>
      <label className={`profile-editor-check${on ? " is-on" : ""}`}>
        <input
          type="checkbox"
          checked={on}
          aria-label={title}
          data-key={itemKey}
          onChange={(e) => onChange(e.target.checked)}
        />
        {icon === undefined ? null : <AddonIconImage src={icon} />}
        <span className="profile-editor-check-text">
          <span className="profile-editor-check-title">{title}</span>
          <span className="profile-editor-check-detail">{detail}</span>
        </span>
      </label>
    </li>
  );
});

function PickList<T extends object>({
  label,
  searchLabel,
  items,
  sectionsOf,
  keyOf,
  isOn,
  matches,
  row,
  onToggle,
  onAll,
  empty,
  noMatch,
}: {
  label: string;
  searchLabel: string;
  items: readonly T[];
  sectionsOf: (shown: T[]) => CategoryGroup<T>[];
  keyOf: (item: T) => string;
  isOn: (item: T) => boolean;
  matches: (item: T, needle: string) => boolean;
  row: (item: T) => { title: string; detail: string; icon?: string | null };
  onToggle: (item: T, on: boolean) => void;
  onAll: (shown: T[], on: boolean) => void;
  empty: string;
  noMatch: (query: string) => string;
}) {
  const [query, setQuery] = useState("");
  const needle = query.trim().toLowerCase();
  const shown = needle === "" ? [...items] : items.filter((item) => matches(item, needle));
  const allOn = shown.length > 0 && shown.every(isOn);
  const ticked = items.filter(isOn).length;
  const sections = sectionsOf(shown);
  const listRef = useRef<HTMLDivElement>(null);
  // The row that has the keyboard, kept drawn however far the list is scrolled from it: taken
  // away, its focus would fall back to the page.
  const [focused, setFocused] = useState<string | null>(null);
  const keep = placeOf(sections, keyOf, focused);
  // Only the rows in the list's view and a few either side are drawn: the lists hold hundreds.
  const view = useGridWindows(
    listRef,
    sections.map((section) => section.items.length),
    undefined,
    keep,
  );
  const toggle = useItemHandlers(onToggle);
  if (items.length === 0) return <p className="muted-line">{empty}</p>;
  return (
    <div className="profile-editor-picklist">
      <div className="profile-editor-list-tools">
        <SearchField
          className="profile-editor-search"
          label={searchLabel}
          value={query}
          onChange={setQuery}
        />
        <span className="profile-editor-counter">{`${ticked}/${items.length}`}</span>
        <Button
          label={allOn ? "Clear all" : "Select all"}
          size="sm"
          variant="ghost"
          disabled={shown.length === 0}
          onClick={() => onAll(shown, !allOn)}
        />
      </div>
      {shown.length === 0 ? (
        <p className="muted-line">{noMatch(query.trim())}</p>
      ) : (
        <div
          ref={listRef}
          className="profile-editor-list"
          role="group"
          aria-label={label}
          onFocus={(event) => setFocused(event.target.dataset.key ?? null)}
          onBlur={(event) => {
            // Focus going nowhere (the window left, a click on no control) leaves the row the
            // document's focus, for the keyboard to come back to.
            const to = event.relatedTarget;
            if (to !== null && !event.currentTarget.contains(to)) setFocused(null);
          }}
        >
          {(view.kind === "first" ? withinBudget(sections, FIRST_PICKS) : sections).map(
            (section, i) => {
              const drawn = view.kind === "windows" ? view.windows[i] : undefined;
              const { runs, gap } = drawn
                ? gridRuns(drawn)
                : { runs: [{ start: 0, end: section.items.length }], gap: 0 };
              const rows = ({ start, end }: { start: number; end: number }) =>
                section.items
                  .slice(start, end)
                  .map((item) => (
                    <PickRow
                      key={keyOf(item)}
                      itemKey={keyOf(item)}
                      on={isOn(item)}
                      onChange={toggle(item)}
                      {...row(item)}
                    />
                  ));
              return (
                <section key={section.heading} className="profile-editor-list-section">
                  <h3 className="profile-editor-list-heading">{section.heading}</h3>
                  <ul
                    style={
                      drawn ? { paddingTop: drawn.before, paddingBottom: drawn.after } : undefined
                    }
                  >
                    {rows(runs[0]!)}
                    {runs.length > 1 ? (
                      <li
                        aria-hidden="true"
                        className="profile-editor-list-room"
                        style={{ height: gap }}
                      />
                    ) : null}
                    {runs.length > 1 ? rows(runs[1]!) : null}
                  </ul>
                </section>
              );
            },
          )}
        </div>
      )}
    </div>
  );
}

/** Where the item keyed `key` is among `sections`; null when none is. */
function placeOf<T>(
  sections: readonly CategoryGroup<T>[],
  keyOf: (item: T) => string,
  key: string | null,
): GridPlace | null {
  if (key === null) return null;
  for (const [section, group] of sections.entries()) {
    const index = group.items.findIndex((item) => keyOf(item) === key);
    if (index >= 0) return { section, index };
  }
  return null;
}

function ScanNotice({ scanning }: { scanning: boolean }) {
  return scanning ? (
    <p className="status-line" role="status">
      Reading your installation...
    </p>
  ) : null;
}

function ScanAgain({ scanning, onScan }: { scanning: boolean; onScan: () => void }) {
  return (
    <span className="profile-editor-scan-again">
      <Button
        label="Scan again"
        icon={RefreshCw}
        size="sm"
        variant="ghost"
        loading={scanning}
        onClick={onScan}
      />
    </span>
  );
}

// ---------------------------------------------------------------------------
// AddOns.

/** What the enabled-list panel says. */
export type EnabledPanel =
  | { kind: "noCharacter" }
  | { kind: "reading"; character: string }
  | { kind: "none"; character: string }
  | { kind: "list"; sentence: string; tickOnly: number | null };

export type AddonsStepProps = {
  accounts: WtfAccount[];
  character: CharacterTarget | null;
  onCharacter: (character: CharacterTarget | null) => void;
  characterHint: string;
  characterMissing: boolean;
  packageWarning: string | null;
  enabled: EnabledPanel;
  onTickOnly: () => void;
  groups: AddonGroup[];
  identities: Readonly<AddonIdentityMap>;
  icons: Readonly<Record<string, string>>;
  selected: ReadonlySet<string>;
  onToggle: (groups: AddonGroup[], on: boolean) => void;
  scanning: boolean;
  onScanAgain: () => void;
};

export function AddonsStep(props: AddonsStepProps) {
  const { enabled } = props;
  return (
    <>
      <WizardPanel title="Whose setup is this?">
        <div
          className={`profile-editor-character${props.characterMissing && props.character === null ? " is-missing" : ""}`}
        >
          <CharacterPicker
            accounts={props.accounts}
            value={props.character}
            label="Character"
            hint={props.characterHint}
            onChange={props.onCharacter}
          />
          {props.packageWarning ? (
            <p className="profile-editor-warning" role="note">
              {props.packageWarning}
            </p>
          ) : null}
        </div>
        <div className="profile-editor-enabled" aria-live="polite">
          {enabled.kind === "noCharacter" ? (
            <p className="muted-line">
              Pick the character above and Ondri ticks the AddOns they actually have switched on —
              so what you share names what it needs, not everything in your AddOns folder.
            </p>
          ) : enabled.kind === "reading" ? (
            <p className="status-line">{`Reading ${enabled.character}'s AddOn list…`}</p>
          ) : enabled.kind === "none" ? (
            <p className="muted-line">
              {`WoW has not written an AddOn list for ${enabled.character} yet — it writes one when a character logs out. Everything is ticked; untick what this UI does not need.`}
            </p>
          ) : (
            <>
              <p>{enabled.sentence}</p>
              {enabled.tickOnly !== null ? (
                <Button
                  label={`Tick only these ${enabled.tickOnly}`}
                  size="sm"
                  onClick={props.onTickOnly}
                />
              ) : null}
            </>
          )}
        </div>
      </WizardPanel>
      <WizardPanel
        title="Choose AddOns"
        description="Everything an AddOn installs travels with it, so it works at the other end."
      >
        <ScanNotice scanning={props.scanning} />
        <PickList
          label="AddOns"
          searchLabel="Search AddOns"
          items={props.groups}
          sectionsOf={(shown) =>
            groupAddonsByCategory(shown, (g) => g.primary.directoryName, props.identities)
          }
          keyOf={(g) => g.key}
          isOn={(g) => props.selected.has(g.primary.directoryName)}
          matches={(g, needle) =>
            [g.name, ...g.members.map((m) => m.directoryName)].some((t) =>
              t.toLowerCase().includes(needle),
            )
          }
          row={(g) => ({
            title: g.name,
            detail:
              g.members.length > 1
                ? `${g.primary.directoryName} · ${g.members.length} folders`
                : g.primary.directoryName,
            icon: props.icons[g.primary.directoryName.toLowerCase()] ?? (g.iconUrl || null),
          })}
          onToggle={(g, on) => props.onToggle([g], on)}
          onAll={(shown, on) => props.onToggle(shown, on)}
          empty="No AddOns were found in this installation."
          noMatch={(q) => `No AddOn matches "${q}".`}
        />
        <ScanAgain scanning={props.scanning} onScan={props.onScanAgain} />
      </WizardPanel>
    </>
  );
}

// ---------------------------------------------------------------------------
// Settings.

export type SettingsStepProps = {
  switchedOff: { sentence: string; stillTicked: string[] } | null;
  onUntickSwitchedOff: () => void;
  groups: SettingsGroup[];
  identities: Readonly<AddonIdentityMap>;
  isGameGroup: (group: SettingsGroup) => boolean;
  pathsOf: (group: SettingsGroup) => string[];
  selected: ReadonlySet<string>;
  onToggle: (groups: SettingsGroup[], on: boolean) => void;
  include: boolean;
  onInclude: (on: boolean) => void;
  categories: SettingsCategory[];
  onCategories: (categories: SettingsCategory[]) => void;
  scanning: boolean;
  onScanAgain: () => void;
};

/** Whose files a settings row holds and their size, kept by the group: it holds thousands. */
const settingsRowDetail = memoByReference(
  (g: SettingsGroup) =>
    `${describeSettingsScope(g.rows.map((r) => r.file))} · ${formatBytes(
      g.rows.reduce((sum, r) => sum + r.file.sizeBytes, 0),
    )}`,
);

const ownerFolder = (group: SettingsGroup) =>
  group.rows.find((r) => r.file.owner.addonFolder)?.file.owner.addonFolder ?? group.label;

export function SettingsStep(props: SettingsStepProps) {
  const { switchedOff } = props;
  return (
    <>
      {switchedOff ? (
        <WizardPanel title="Switched off for this character">
          <p>{switchedOff.sentence}</p>
          {switchedOff.stillTicked.length > 0 ? (
            <Button label="Untick those" size="sm" onClick={props.onUntickSwitchedOff} />
          ) : null}
        </WizardPanel>
      ) : null}
      <WizardPanel
        title="Choose AddOn settings"
        description="One row per AddOn, not per file -- this is how your UI is set up."
      >
        <ScanNotice scanning={props.scanning} />
        <PickList
          label="AddOn settings"
          searchLabel="Search settings"
          items={props.groups}
          sectionsOf={(shown) =>
            groupAddonsByCategory(shown, ownerFolder, props.identities, (g) =>
              props.isGameGroup(g) ? GAME_HEADING : null,
            )
          }
          keyOf={(g) => g.key}
          isOn={(g) => props.pathsOf(g).some((p) => props.selected.has(p))}
          matches={(g, needle) => g.label.toLowerCase().includes(needle)}
          row={(g) => ({ title: g.label, detail: settingsRowDetail(g) })}
          onToggle={(g, on) => props.onToggle([g], on)}
          onAll={(shown, on) => props.onToggle(shown, on)}
          empty="No AddOn settings were found in this installation."
          noMatch={(q) => `No AddOn matches "${q}".`}
        />
        <ScanAgain scanning={props.scanning} onScan={props.onScanAgain} />
      </WizardPanel>
      <WizardPanel
        title="WoW's own settings"
        description="The parts that belong to no AddOn. Everything else in this step comes from the AddOns you picked."
        action={
          <input
            type="checkbox"
            role="switch"
            className="profile-editor-switch"
            aria-label="Include WoW's own settings"
            checked={props.include}
            onChange={(e) => props.onInclude(e.target.checked)}
          />
        }
      >
        {props.include ? (
          <>
            <p className="muted-line">
              The ones marked personal are yours rather than your UI&apos;s — they travel unless you
              say otherwise.
            </p>
            <SettingsCategoryPicker
              selected={props.categories}
              onChange={props.onCategories}
              embedded
            />
          </>
        ) : null}
      </WizardPanel>
    </>
  );
}
