import { useState } from "react";
import type { ExportEntry } from "../../app/commands";
import { errorMessage } from "../../app/errors";
import { navigationStore } from "../../app/navigation";
import { notify } from "../../app/notifications";
import { Button } from "../../components/Button";
import { GameVersionBadge } from "../../components/listings";
import {
  countText,
  formatBytes,
  formatCount,
  formatUnixSeconds,
} from "../../app/format/formatters";
import type { SavedProfile } from "../../app/sharing/profile";
import type { InstalledUi } from "../../app/sharing/installedUis";
import type { useExports } from "../../hooks/useExports";
import type { useProfileLibrary } from "../../hooks/useProfileLibrary";
import { openEditor } from "./MyUisTab";
import { matchesFileQuery, sortFiles, type FileSort, type OwnListing } from "./ownListings";
import { PreviewBox } from "./PreviewBox";
import { DeleteQuestion, RowMenu } from "./RowEnd";
import { packageTitle, profileFromPackage } from "./profileFromPackage";
import { usePackageThumbnails } from "./usePreviews";

type Exports = ReturnType<typeof useExports>;
type Library = ReturnType<typeof useProfileLibrary>;

export type FileOrigin =
  | { kind: "listing"; installed: InstalledUi }
  | { kind: "none" }
  | { kind: "library"; profile: SavedProfile }
  | { kind: "unknown" };

/** Where a package came from: a listing it was installed from, a library UI, or nowhere here. */
export function fileOrigin(
  entry: ExportEntry,
  library: readonly SavedProfile[],
  installed: readonly InstalledUi[],
): FileOrigin {
  const id = entry.profileId?.trim() ?? "";
  if (id === "") return { kind: "none" };
  const fromListing = installed.find((ui) => ui.libraryId === id);
  if (fromListing) return { kind: "listing", installed: fromListing };
  const profile = library.find((p) => p.id === id);
  return profile ? { kind: "library", profile } : { kind: "unknown" };
}

function originLine(origin: FileOrigin): string {
  if (origin.kind === "listing") return `From ${origin.installed.name} on Explore`;
  if (origin.kind === "none") return "Not linked to a UI";
  if (origin.kind === "library") return `From ${origin.profile.name}`;
  return "From a UI that is not in your library";
}

export function filesFooter(
  shown: number,
  entries: readonly ExportEntry[],
  untied: number,
): string {
  const total = entries.length;
  const size = formatBytes(entries.reduce((sum, e) => sum + e.sizeBytes, 0));
  const head = `Showing ${shown} of ${total} ${total === 1 ? "file" : "files"} · ${size} on disk`;
  if (untied === 0) return head;
  return untied === 1
    ? `${head} · 1 of them is not tied to a UI here. "Add to My UIs" on its row reads the description out of the file.`
    : `${head} · ${untied} of them are not tied to a UI here. "Add to My UIs" on their rows reads the description out of the file.`;
}

function FileRow({
  entry,
  origin,
  listing,
  exports,
  library,
  gamePath,
  thumbnail,
}: {
  entry: ExportEntry;
  origin: FileOrigin;
  listing: OwnListing | null;
  exports: Exports;
  library: Library;
  gamePath: string | null;
  thumbnail: string | null;
}) {
  const [asking, setAsking] = useState(false);
  const title = packageTitle(entry);
  const addons = entry.addonDirectories ?? 0;

  const addToLibrary = async () => {
    const record = profileFromPackage(entry);
    try {
      await library.save.mutateAsync(record);
      notify.success(
        "Added to My UIs",
        `${record.name} is back. Pick its AddOns and settings to publish it.`,
      );
      openEditor(record.id);
    } catch (failure) {
      notify.error("Could not add it to My UIs", errorMessage(failure, "Saving the UI failed."));
    }
  };

  const remove = async () => {
    try {
      await exports.deleteExport.mutateAsync(entry.exportPath);
    } catch (failure) {
      notify.error("Could not delete the file", errorMessage(failure, "Deleting the file failed."));
    } finally {
      setAsking(false);
    }
  };

  const question =
    `Delete ${entry.fileName} (${formatBytes(entry.sizeBytes)})?` +
    (listing
      ? ` Its listing on Explore keeps a copy of its own and stays online — use "Remove from Explore" on the UI for that.`
      : "");

  return (
    <li className="my-ui-row">
      <PreviewBox
        src={thumbnail}
        label={
          entry.screenshotCount === 1
            ? `Show the screenshot of ${title}`
            : `Show the ${entry.screenshotCount} screenshots of ${title}`
        }
        title={title}
        count={entry.screenshotCount}
        pictures={{ kind: "package", gamePath, exportPath: entry.exportPath }}
      />
      <div className="my-ui-body">
        <div className="my-ui-title">
          <strong>{title}</strong>
          {entry.version ? <span className="my-ui-badge">v{entry.version}</span> : null}
          {entry.isSharedUi ? <span className="my-ui-badge">Shared UI</span> : null}
        </div>
        {entry.description ? <p className="my-ui-summary">{entry.description}</p> : null}
        <div className="my-ui-meta">
          {entry.gameVersionLabel ? (
            <GameVersionBadge gameVersion={entry.gameVersionLabel} />
          ) : null}
          <span>
            {entry.isSharedUi ? "AddOns named, not copied" : countText(addons, "AddOn", "AddOns")}
          </span>
          <span>{originLine(origin)}</span>
        </div>
        <dl className="my-ui-figures">
          <dt>Settings files</dt>
          <dd>
            {entry.savedVariablesFiles === null ? "—" : formatCount(entry.savedVariablesFiles)}
          </dd>
          <dt>On disk</dt>
          <dd>{formatBytes(entry.sizeBytes)}</dd>
          <dt>Exported</dt>
          <dd>{formatUnixSeconds(entry.createdAtUnix)}</dd>
        </dl>
        <DeleteQuestion
          asking={asking}
          question={question}
          busy={exports.isDeletingExport}
          onConfirm={() => void remove()}
          onCancel={() => setAsking(false)}
        />
      </div>
      <RowMenu
        label={`Actions for ${title}`}
        actions={[
          (origin.kind === "none" || origin.kind === "unknown") && {
            label: "Add to My UIs",
            onSelect: () => void addToLibrary(),
          },
          origin.kind === "listing" && {
            label: "View on Explore",
            onSelect: () => navigationStore.getState().openPublishedProfile(origin.installed.slug),
          },
          {
            label: "Show in folder",
            onSelect: () => exports.openExportsFolder.mutate(entry.exportPath),
          },
        ]}
        onDelete={() => setAsking(true)}
      />
    </li>
  );
}

export function FilesTab({
  entries,
  exports,
  library,
  installed,
  listings,
  gamePath,
}: {
  entries: readonly ExportEntry[];
  exports: Exports;
  library: Library;
  installed: readonly InstalledUi[];
  listings: readonly OwnListing[];
  gamePath: string | null;
}) {
  const thumbnails = usePackageThumbnails(gamePath, entries);
  const [query, setQuery] = useState("");
  const [sort, setSort] = useState<FileSort>("newest");
  const shown = sortFiles(
    entries.filter((e) => matchesFileQuery(e, query)),
    sort,
  );
  const untied = entries.filter((e) => {
    const kind = fileOrigin(e, library.list, installed).kind;
    return kind === "none" || kind === "unknown";
  }).length;
  const listingOf = (entry: ExportEntry) =>
    listings.find((l) => l.libraryId !== null && l.libraryId === entry.profileId) ?? null;

  return (
    <div className="my-files">
      <div className="my-files-tools">
        <input
          className="my-search"
          type="search"
          placeholder="Search files..."
          aria-label="Search files..."
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        <select
          className="my-select"
          aria-label="Sort files"
          value={sort}
          onChange={(e) => setSort(e.target.value as FileSort)}
        >
          <option value="newest">Newest first</option>
          <option value="oldest">Oldest first</option>
          <option value="largest">Largest first</option>
          <option value="name">Name (A-Z)</option>
        </select>
        <Button label="Refresh" variant="ghost" onClick={() => void exports.exports.refetch()} />
      </div>
      {entries.length === 0 ? (
        <p>
          No file has been built yet. Open one of your UIs and choose Save as file to turn it into a
          .ondri you can hand to anyone.
        </p>
      ) : shown.length === 0 ? (
        <p>{`No file matches "${query.trim()}".`}</p>
      ) : (
        <ul className="my-ui-list">
          {shown.map((entry) => (
            <FileRow
              key={entry.exportPath}
              entry={entry}
              origin={fileOrigin(entry, library.list, installed)}
              listing={listingOf(entry)}
              exports={exports}
              library={library}
              gamePath={gamePath}
              thumbnail={thumbnails[entry.exportPath] ?? null}
            />
          ))}
        </ul>
      )}
      {entries.length > 0 ? (
        <p className="my-files-footer">{filesFooter(shown.length, entries, untied)}</p>
      ) : null}
    </div>
  );
}
