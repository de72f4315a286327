import { memo, useMemo, useRef, type KeyboardEvent, type ReactNode } from "react";
import { create } from "zustand";
import { ExternalLink, Search, Sparkles, Square } from "lucide-react";
import { openUrl } from "../../app/commands";
import { memoByReference } from "../../app/memoByReference";
import { errorMessage } from "../../app/errors";
import { notify } from "../../app/notifications";
import { AddonIconImage } from "../../components/AddonIconImage";
import { Button } from "../../components/Button";
import { AppStateNotice, InlineAlert } from "../../components/controls";
import { formatRelativeTime, formatInteger } from "../../app/format/formatters";
import type { IdentifyProgress } from "../../app/addons/addonIdentity";
import type { useAddonCatalog } from "../../hooks/useAddonCatalog";
import { rowForKey } from "../../components/rovingFocus";
import { scrollRowIntoView, useListRoom, useVisibleRows } from "../../components/windowedRows";
import { countText, filterRows, packageRows, type PackageRow } from "./addonRows";

type Catalog = ReturnType<typeof useAddonCatalog>;

async function openPage(row: PackageRow, url: string): Promise<void> {
  try {
    await openUrl(url);
  } catch (failure) {
    notify.error(
      `Could not open the page for ${row.name}`,
      errorMessage(failure, "The link could not be handed to your browser."),
    );
  }
}

const IdentifyPanel = memo(function IdentifyPanel({
  catalog,
  configured,
  identifiedCount,
  total,
}: {
  catalog: Catalog;
  configured: boolean;
  identifiedCount: number;
  total: number;
}) {
  const identities = catalog.identification;
  const progress: IdentifyProgress | null = identities.identifyProgress;
  if (!configured)
    return (
      <AppStateNotice message="CurseForge names and icons are off in this copy of Ondri. Each AddOn shows the name its own files give it." />
    );
  const percent =
    progress && progress.total > 0 ? Math.min(100, (progress.completed / progress.total) * 100) : 0;
  return (
    <section className="card identify-panel" aria-label="AddOn identification">
      <div className="identify-head">
        <div className="identify-text">
          <h2 className="panel-title">Names and icons from CurseForge</h2>
          <p className="panel-description">
            {identities.isIdentifying
              ? "Identifying the installed AddOns…"
              : `${formatInteger(identifiedCount)} of ${countText(total, "AddOn", "AddOns")} identified${
                  identities.identifiedAt !== null
                    ? ` · ${formatRelativeTime(identities.identifiedAt)}`
                    : ""
                }`}
          </p>
        </div>
        {identities.isIdentifying ? (
          <Button
            label="Stop"
            size="sm"
            icon={Square}
            disabled={progress?.currentAddon === "Stopping"}
            onClick={identities.cancelIdentify}
          />
        ) : (
          <Button
            label="Identify AddOns"
            size="sm"
            variant="primary"
            icon={Sparkles}
            disabled={catalog.addons.length === 0}
            onClick={() =>
              void identities.identifyAddons({ addons: catalog.addons }).catch(() => {})
            }
          />
        )}
      </div>
      {identities.isIdentifying && progress ? (
        <div className="identify-progress" role="status">
          <div className="job-bar">
            <div className="job-bar-fill" style={{ width: `${percent}%` }} />
          </div>
          <div className="identify-progress-line">
            <span className="identify-current">{progress.currentAddon}</span>
            <span className="identify-count">
              {formatInteger(progress.completed)} / {formatInteger(progress.total)}
            </span>
          </div>
        </div>
      ) : null}
      {identities.identifyError ? (
        <InlineAlert>{identities.identifyError.message}</InlineAlert>
      ) : null}
    </section>
  );
});

/** The rows of a catalog, the same rows on every visit while the catalog is unchanged. */
const rowsOf = memoByReference(packageRows);
/** Counted once per set of rows, not on every keystroke of the filter. */
const identifiedCountOf = memoByReference(
  (rows: PackageRow[]) => rows.filter((r) => r.identified).length,
);

/** Height of one row in pixels, as addons.css draws it: the list shows only the rows in view. */
const ROW_HEIGHT = 58;

/** The filter and the row the arrow keys reached, kept while the player visits other pages. */
export const addonsListState = create<{ filter: string; active: number }>(() => ({
  filter: "",
  active: 0,
}));

const rowId = (index: number) => `addon-row-${index}`;

/**
 * The room of rows left out of the drawn window. An element of its own rather than the list's
 * padding: a list whose own box changes is drawn again whole, which on a keystroke of the filter
 * cost more than the rows themselves; a spacer that grows or shrinks leaves the list to draw only
 * the strip that changed.
 */
function RowSpacer({ rows }: { rows: number }) {
  return (
    <li
      className="addon-spacer"
      role="presentation"
      aria-hidden="true"
      style={{ height: rows * ROW_HEIGHT }}
    />
  );
}

const PackageItem = memo(function PackageItem({
  row,
  index,
  total,
  active,
  icon,
  showUnidentified,
}: {
  row: PackageRow;
  index: number;
  total: number;
  active: boolean;
  icon: string | null;
  showUnidentified: boolean;
}) {
  const extra = row.folders.filter((f) => f !== row.name);
  const url = row.websiteUrl ?? "";
  return (
    <li
      id={rowId(index)}
      className={active ? "addon-row addon-row-active" : "addon-row"}
      aria-posinset={index + 1}
      aria-setsize={total}
    >
      <AddonIconImage src={icon} size="medium" />
      <div className="addon-text">
        <div className="addon-title">
          <span className="addon-name" title={row.name}>
            {row.name}
          </span>
          {row.category ? <span className="badge">{row.category}</span> : null}
          {showUnidentified && !row.identified ? (
            <span className="addon-unidentified">Not identified</span>
          ) : null}
        </div>
        <div className="addon-meta">
          {row.folders.length > 1 ? (
            <span className="addon-folders" title={row.folders.join(", ")}>
              {`${countText(row.folders.length, "folder", "folders")}: ${row.folders.join(", ")}`}
            </span>
          ) : extra.length > 0 ? (
            extra[0]
          ) : null}
          {row.author ? <span className="addon-author">by {row.author}</span> : null}
        </div>
      </div>
      <span className="addon-version" title={row.version ?? undefined}>
        {row.version ?? "—"}
      </span>
      <span className="addon-link">
        {url.startsWith("https://") ? (
          <Button
            label="Page"
            size="sm"
            variant="ghost"
            trailingIcon={ExternalLink}
            tabIndex={-1}
            onClick={() => void openPage(row, url)}
          />
        ) : null}
      </span>
    </li>
  );
});

export function AddonsTab({ catalog, configured }: { catalog: Catalog; configured: boolean }) {
  const filter = addonsListState((s) => s.filter);
  const addons = catalog.scan;
  const rows = rowsOf(catalog.groups, catalog.identities, catalog.icons);
  const shown = useMemo(() => filterRows(rows, filter), [rows, filter]);

  if (!addons.hasCachedScan)
    return (
      <div className="addons-tab">
        {addons.scanError ? <InlineAlert>{addons.scanError.message}</InlineAlert> : null}
        <AppStateNotice
          message={
            addons.isScanning
              ? "Reading the AddOns folder…"
              : "This installation's AddOns have not been read yet."
          }
          loading={addons.isScanning}
          action={
            addons.isScanning ? null : (
              <Button
                label="Read AddOns"
                size="sm"
                onClick={() => void addons.scan().catch(() => {})}
              />
            )
          }
        />
      </div>
    );
  if (addons.addons.length === 0)
    return (
      <AppStateNotice message="No AddOns are installed in this installation's AddOns folder." />
    );

  const identifiedCount = identifiedCountOf(rows);
  return (
    <AddonsList
      rows={rows}
      shown={shown}
      filter={filter}
      folderCount={addons.addons.length}
      icons={catalog.icons}
      configured={configured}
      panel={
        <IdentifyPanel
          catalog={catalog}
          configured={configured}
          identifiedCount={identifiedCount}
          total={rows.length}
        />
      }
    />
  );
}

/**
 * The filter and the list of packages. The list is one Tab stop: the arrow keys, Home and End move
 * through its rows and Enter opens the row's page, so that a keyboard reaches what follows the list
 * without passing every row.
 */
function AddonsList({
  rows,
  shown,
  filter,
  folderCount,
  icons,
  configured,
  panel,
}: {
  rows: PackageRow[];
  shown: PackageRow[];
  filter: string;
  folderCount: number;
  icons: Catalog["icons"];
  configured: boolean;
  panel: ReactNode;
}) {
  const listRef = useRef<HTMLUListElement>(null);
  const range = useVisibleRows(listRef, shown.length, ROW_HEIGHT);
  const room = useListRoom(shown.length, range.end);
  const active = Math.min(
    addonsListState((s) => s.active),
    Math.max(0, shown.length - 1),
  );
  const move = (event: KeyboardEvent<HTMLUListElement>) => {
    const last = shown.length - 1;
    const next = rowForKey(event.key, active, last, 10);
    if (next !== null) {
      event.preventDefault();
      addonsListState.setState({ active: next });
      if (listRef.current) scrollRowIntoView(listRef.current, next, ROW_HEIGHT);
    } else if (event.key === "Enter") {
      const row = shown[active];
      if (row?.websiteUrl?.startsWith("https://")) void openPage(row, row.websiteUrl);
    }
  };
  return (
    <div className="addons-tab">
      {panel}
      <div className="addons-toolbar">
        <label className="filter-field">
          <Search size={15} aria-hidden />
          <input
            type="search"
            placeholder="Filter AddOns"
            aria-label="Filter AddOns"
            value={filter}
            onChange={(event) =>
              addonsListState.setState({ filter: event.target.value, active: 0 })
            }
          />
        </label>
        <span className="addons-count">
          {shown.length !== rows.length ? `${formatInteger(shown.length)} of ` : ""}
          {countText(rows.length, "AddOn", "AddOns")} in{" "}
          {countText(folderCount, "folder", "folders")}
        </span>
      </div>
      {shown.length === 0 ? (
        <AppStateNotice message="No AddOn matches the filter." />
      ) : (
        <ul
          ref={listRef}
          className="addon-list card"
          aria-label="Installed AddOns"
          tabIndex={0}
          aria-activedescendant={
            active >= range.start && active < range.end ? rowId(active) : undefined
          }
          onKeyDown={move}
        >
          <RowSpacer rows={range.start} />
          {shown.slice(range.start, range.end).map((row, i) => (
            <PackageItem
              key={row.key}
              row={row}
              index={range.start + i}
              total={shown.length}
              active={range.start + i === active}
              icon={icons[row.iconKey] ?? null}
              showUnidentified={configured}
            />
          ))}
          <RowSpacer rows={room - range.end} />
        </ul>
      )}
    </div>
  );
}
