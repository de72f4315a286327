/** The AddOns a package or restore point names: a one-line count and a table with their status. */
import { ExternalLink } from "lucide-react";
import { formatInteger } from "../app/format/formatters";
import { openUrl } from "../app/commands";
import { errorMessage } from "../app/errors";
import { notify } from "../app/notifications";
import { groupAddonsByCategory } from "../app/addons/addonGroups";
import type { AddonIdentityMap } from "../app/addons/addonIdentity";
import { referencedAddonCounts, type ReferencedAddonState } from "../hooks/useReferencedAddons";
import { AddonIconImage } from "./AddonIconImage";
import { Button } from "./Button";

export function ReferencedAddonsSummary({ entries }: { entries: readonly ReferencedAddonState[] }) {
  const counts = referencedAddonCounts(entries);
  return (
    <p className="referenced-summary">
      <span className="referenced-count">
        <span className="status-dot status-dot-success" aria-hidden />
        {formatInteger(counts.installed)} of {formatInteger(counts.total)} already installed
      </span>
      {counts.differentVersion > 0 ? (
        <span className="referenced-count">
          <span className="status-dot status-dot-warning" aria-hidden />
          {formatInteger(counts.differentVersion)} a different version here
        </span>
      ) : null}
      {counts.missing > 0 ? (
        <span className="referenced-count">
          <span className="status-dot status-dot-muted" aria-hidden />
          {formatInteger(counts.missing)} not installed
        </span>
      ) : null}
    </p>
  );
}

const STATUS = {
  installed: { text: "Installed", className: "badge badge-success" },
  differentVersion: { text: "Different version", className: "badge badge-warning" },
  missing: { text: "Not installed", className: "badge badge-neutral" },
} as const;

export function displayName(entry: ReferencedAddonState): string {
  const name = entry.reference.name ?? "";
  return name.trim() !== "" ? name : entry.reference.folder;
}

/** The second line of a row: the folder, and the folder it is installed as when that differs. */
export function folderLine(entry: ReferencedAddonState): string | null {
  const name = displayName(entry);
  const folder = entry.reference.folder;
  const installedElsewhere =
    entry.installedFolder !== null && entry.installedFolder.toLowerCase() !== folder.toLowerCase();
  if (folder === name && !installedElsewhere) return null;
  return installedElsewhere ? `${folder} · installed as ${entry.installedFolder}` : folder;
}

async function openPage(entry: ReferencedAddonState, url: string): Promise<void> {
  try {
    await openUrl(url);
  } catch (failure) {
    notify.error(
      `Could not open the page for ${displayName(entry)}`,
      errorMessage(failure, "The link could not be handed to your browser."),
    );
  }
}

function Row({
  entry,
  comparable,
  icon,
}: {
  entry: ReferencedAddonState;
  comparable: boolean;
  icon: string | null;
}) {
  const { reference } = entry;
  const version = (reference.version ?? "").trim();
  const different = entry.state === "differentVersion";
  const second = folderLine(entry);
  const url = reference.websiteUrl ?? "";
  return (
    <tr>
      <td>
        <div className="referenced-addon">
          <AddonIconImage src={icon} />
          <div className="referenced-names">
            <span className="referenced-name">{displayName(entry)}</span>
            {second ? <span className="referenced-folder">{second}</span> : null}
            {version !== "" ? (
              <span className="referenced-version-narrow">
                {different
                  ? `${entry.installedVersion ?? "?"} here · ${version} in this UI`
                  : version}
              </span>
            ) : null}
          </div>
        </div>
      </td>
      <td className="referenced-version-column">
        {different ? (
          <>
            <span>{version}</span>
            <span className="referenced-folder">{entry.installedVersion ?? "?"} here</span>
          </>
        ) : version !== "" ? (
          version
        ) : (
          "—"
        )}
      </td>
      {comparable ? (
        <td>
          <span className={STATUS[entry.state].className}>{STATUS[entry.state].text}</span>
        </td>
      ) : null}
      <td>
        {url.startsWith("https://") ? (
          <Button
            label="Page"
            size="sm"
            variant="ghost"
            trailingIcon={ExternalLink}
            onClick={() => void openPage(entry, url)}
          />
        ) : (
          "—"
        )}
      </td>
    </tr>
  );
}

export function ReferencedAddonsTable({
  entries,
  comparable,
  iconFor,
  emptyMessage,
  identities = {},
}: {
  entries: readonly ReferencedAddonState[];
  comparable: boolean;
  iconFor: (entry: ReferencedAddonState) => string | null | undefined;
  emptyMessage: string;
  identities?: Readonly<AddonIdentityMap>;
}) {
  if (entries.length === 0) return <p className="notice-empty referenced-empty">{emptyMessage}</p>;
  const groups = groupAddonsByCategory(entries, (e) => e.reference.folder, identities);
  const blocks =
    groups.length < 2 ? [{ heading: null, items: [...entries] }] : groups.map((g) => g);
  const columns = comparable ? 4 : 3;
  return (
    <table className="referenced-table">
      <thead>
        <tr>
          <th scope="col">AddOn</th>
          <th scope="col" className="referenced-version-column">
            Version
          </th>
          {comparable ? <th scope="col">Status</th> : null}
          <th scope="col">Link</th>
        </tr>
      </thead>
      {blocks.map((block) => (
        <tbody key={block.heading ?? "all"}>
          {block.heading !== null ? (
            <tr className="referenced-heading">
              <th scope="rowgroup" colSpan={columns}>
                {block.heading} <span className="segment-count">{block.items.length}</span>
              </th>
            </tr>
          ) : null}
          {block.items.map((entry, i) => (
            <Row
              key={`${entry.reference.folder}-${i}`}
              entry={entry}
              comparable={comparable}
              icon={iconFor(entry) ?? null}
            />
          ))}
        </tbody>
      ))}
    </table>
  );
}
