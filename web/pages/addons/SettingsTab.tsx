import { useState, type ReactNode } from "react";
import { ChevronRight, FileText, UserRound } from "lucide-react";
import type { SavedVariablesFile, WtfScanResult } from "../../app/commands";
import { memoByReference } from "../../app/memoByReference";
import { AppStateNotice, InlineAlert } from "../../components/controls";
import { useRowBudget } from "../../components/rowBudget";
import { formatBytes } from "../../app/format/formatters";
import { groupAddonSettings } from "../../app/addons/addonGroups";
import type { SettingsPackage } from "../../hooks/useAddonCatalog";
import {
  countText,
  settingsFileKind,
  settingsTree,
  type AccountNode,
  type CharacterNode,
} from "./addonRows";

type Packages = Readonly<Record<string, SettingsPackage>>;

type FileRow = { fileName: string; sizeBytes: number; isBackup?: boolean };

// Kept by the scan and the catalog they come from, so that a visit after the first finds them.
const treeOf = memoByReference(settingsTree);
const addonCountOf = memoByReference(
  (files: readonly SavedVariablesFile[], packages: Packages) =>
    groupAddonSettings(files, packages).length,
);

function FileList({ files, kindOf }: { files: FileRow[]; kindOf: (f: FileRow) => string | null }) {
  return (
    <ul className="settings-files">
      {files.map((file) => (
        <li key={file.fileName} className="settings-file">
          <FileText size={14} aria-hidden />
          <span className="settings-file-name selectable">{file.fileName}</span>
          <span className="settings-file-kind">{kindOf(file) ?? ""}</span>
          <span className="settings-file-size">{formatBytes(file.sizeBytes)}</span>
        </li>
      ))}
    </ul>
  );
}

function AddonSettings({ files, packages }: { files: SavedVariablesFile[]; packages: Packages }) {
  const groups = groupAddonSettings(files, packages);
  if (groups.length === 0) return null;
  return (
    <ul className="settings-files">
      {groups.map((group) => (
        <li key={group.key} className="settings-file">
          <FileText size={14} aria-hidden />
          <span className="settings-file-name">{group.label}</span>
          <span className="settings-file-kind">
            {group.kind === "notInstalled"
              ? "AddOn not installed"
              : countText(group.files.length, "file", "files")}
            {group.backupFileCount > 0
              ? ` · ${countText(group.backupFileCount, "backup", "backups")}`
              : ""}
          </span>
          <span className="settings-file-size">{formatBytes(group.sizeBytes)}</span>
        </li>
      ))}
    </ul>
  );
}

/**
 * How many characters are drawn with the tab; the others follow right after its first frame, as
 * work the next click can interrupt. A large installation lists a hundred characters, and drawing
 * them all at once held the tab back for a quarter of a second.
 */
export const FIRST_CHARACTERS = 24;

const useCharacterBudget = (total: number) => useRowBudget(total, FIRST_CHARACTERS);

/** A folded section whose content is built only once it is opened. */
function Fold({ summary, children }: { summary: ReactNode; children: () => ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <details className="settings-character" onToggle={(event) => setOpen(event.currentTarget.open)}>
      <summary>
        <ChevronRight size={14} className="settings-chevron" aria-hidden />
        {summary}
      </summary>
      {open ? <div className="settings-character-body">{children()}</div> : null}
    </details>
  );
}

function Character({
  character,
  realmName,
  packages,
}: {
  character: CharacterNode;
  realmName: string;
  packages: Packages;
}) {
  const addonCount = addonCountOf(character.addonFiles, packages);
  return (
    <Fold
      summary={
        <>
          <UserRound size={15} aria-hidden />
          <span className="settings-character-name">{character.characterName}</span>
          <span className="settings-character-realm">{realmName}</span>
          <span className="settings-character-counts">
            {countText(character.settingsFiles.length, "settings file", "settings files")} ·
            settings of {countText(addonCount, "AddOn", "AddOns")}
          </span>
        </>
      }
    >
      {() => (
        <>
          {character.settingsFiles.length > 0 ? (
            <>
              <h4 className="settings-subheading">Game settings of this character</h4>
              <FileList
                files={character.settingsFiles}
                kindOf={(f) => settingsFileKind(f.fileName)}
              />
            </>
          ) : null}
          {character.addonFiles.length > 0 ? (
            <>
              <h4 className="settings-subheading">AddOn settings of this character</h4>
              <AddonSettings files={character.addonFiles} packages={packages} />
            </>
          ) : null}
          {character.settingsFiles.length === 0 && character.addonFiles.length === 0 ? (
            <p className="muted-line">No settings files yet.</p>
          ) : null}
        </>
      )}
    </Fold>
  );
}

function Account({
  account,
  packages,
  budget,
}: {
  account: AccountNode;
  packages: Packages;
  /** How many of its characters to draw now. */
  budget: number;
}) {
  const addonGroups = addonCountOf(account.addonFiles, packages);
  return (
    <section className="card settings-account" aria-label={`Account ${account.accountName}`}>
      <header className="settings-account-head">
        <h3 className="panel-title selectable">{account.accountName}</h3>
        <span className="panel-description">
          {countText(account.realms.length, "realm", "realms")} ·{" "}
          {countText(account.characterCount, "character", "characters")} · account settings of{" "}
          {countText(addonGroups, "AddOn", "AddOns")}
        </span>
      </header>
      {account.realms
        .flatMap((realm) =>
          realm.characters.map((character) => (
            <Character
              key={`${realm.realmName}/${character.characterName}`}
              character={character}
              realmName={realm.realmName}
              packages={packages}
            />
          )),
        )
        .slice(0, budget)}
      {account.addonFiles.length > 0 ? (
        <Fold
          summary={
            <>
              <FileText size={15} aria-hidden />
              <span className="settings-character-name">Account-wide AddOn settings</span>
              <span className="settings-character-counts">
                {countText(account.addonFiles.length, "file", "files")}
              </span>
            </>
          }
        >
          {() => <AddonSettings files={account.addonFiles} packages={packages} />}
        </Fold>
      ) : null}
    </section>
  );
}

const charactersBefore = (accounts: readonly AccountNode[], index: number) =>
  accounts.slice(0, index).reduce((sum, account) => sum + account.characterCount, 0);

export function SettingsTab({
  scan,
  isScanning,
  onScan,
  packages,
  scanError = null,
}: {
  scan: WtfScanResult | null;
  isScanning: boolean;
  scanError?: Error | null;
  onScan: () => void;
  packages: Packages;
}) {
  const accounts = scan === null ? [] : treeOf(scan);
  const budget = useCharacterBudget(scan?.characterProfiles.totalCharacterCount ?? 0);
  if (scan === null)
    return (
      <div className="addons-settings-tab">
        {scanError ? <InlineAlert>{scanError.message}</InlineAlert> : null}
        <AppStateNotice
          message={
            isScanning
              ? "Reading the WTF folder…"
              : "This installation's settings have not been read yet."
          }
          loading={isScanning}
          action={
            isScanning ? null : (
              <button type="button" className="btn btn-secondary btn-sm" onClick={onScan}>
                Read settings
              </button>
            )
          }
        />
      </div>
    );
  const gameFiles = [...scan.layoutData.rootFiles, ...scan.savedVariables.globalFiles];
  const totalFiles = scan.savedVariables.totalFileCount + scan.layoutData.totalFileCount;
  const totalBytes = scan.savedVariables.totalSizeBytes + scan.layoutData.totalSizeBytes;
  return (
    <div className="addons-settings-tab">
      <p className="settings-summary">
        {countText(accounts.length, "account", "accounts")} ·{" "}
        {countText(scan.characterProfiles.totalCharacterCount, "character", "characters")} ·{" "}
        {countText(totalFiles, "settings file", "settings files")} · {formatBytes(totalBytes)}
      </p>
      {accounts.length === 0 ? (
        <AppStateNotice message="No accounts yet: the game writes them when you first log in." />
      ) : (
        accounts.map((account, index) => (
          <Account
            key={account.accountName}
            account={account}
            packages={packages}
            budget={Math.max(0, budget - charactersBefore(accounts, index))}
          />
        ))
      )}
      {gameFiles.length > 0 ? (
        <section className="card settings-account" aria-label="Settings of the whole game">
          <header className="settings-account-head">
            <h3 className="panel-title">Whole game</h3>
            <span className="panel-description">
              {countText(gameFiles.length, "file", "files")} shared by every account
            </span>
          </header>
          <FileList
            files={gameFiles}
            kindOf={(f) => settingsFileKind(f.fileName) ?? "Game's own settings"}
          />
        </section>
      ) : null}
    </div>
  );
}
