/** The three lists of an analysis: the AddOns, the settings files and the grouped conflicts. */
import { useState, type ReactNode } from "react";
import { ChevronDown, ChevronRight, ExternalLink, Search } from "lucide-react";
import { openUrl, type ImportAnalysis } from "../../app/commands";
import { Button } from "../../components/Button";
import { SegmentedControl } from "../../components/controls";
import { formatBytes } from "../../app/format/formatters";
import { useRovingFocus } from "../../components/rovingFocus";
import {
  ADDON_STATUS_LABEL,
  addonRows,
  groupConflicts,
  otherVersionTooltip,
  settingsFileTitle,
  type AddonStatus,
} from "./importModel";

export const LIST_ROWS = 8;

function ListCard({
  title,
  aside,
  children,
}: {
  title: string;
  aside?: ReactNode;
  children: ReactNode;
}) {
  return (
    <section className="card import-list" aria-label={title}>
      <div className="import-list-head">
        <h3 className="import-list-title">{title}</h3>
        {aside}
      </div>
      {children}
    </section>
  );
}

function SearchField({
  label,
  value,
  onChange,
}: {
  label: string;
  value: string;
  onChange: (text: string) => void;
}) {
  return (
    <label className="import-search">
      <Search size={14} aria-hidden />
      <input
        className="import-input"
        type="search"
        aria-label={label}
        placeholder={label}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
    </label>
  );
}

function MoreButton({
  total,
  expanded,
  showAll,
  showFewer,
  onToggle,
}: {
  total: number;
  expanded: boolean;
  showAll: string;
  showFewer: string;
  onToggle: () => void;
}) {
  if (total <= LIST_ROWS) return null;
  return (
    <button type="button" className="link-button import-more" onClick={onToggle}>
      {expanded ? showFewer : showAll}
    </button>
  );
}

type AddonFilter = "all" | AddonStatus;

export function AddonList({ analysis }: { analysis: ImportAnalysis }) {
  const [query, setQuery] = useState("");
  const [filter, setFilter] = useState<AddonFilter>("all");
  const [expanded, setExpanded] = useState(false);
  const keys = useRovingFocus<HTMLUListElement>();
  const rows = addonRows(analysis);
  const required = analysis.requiredAddons.length > 0;
  const missing = rows.filter((row) => row.status === "missing").length;
  const needle = query.trim().toLowerCase();
  const shown = rows.filter(
    (row) =>
      (filter === "all" || row.status === filter) &&
      (needle === "" || row.name.toLowerCase().includes(needle)),
  );
  const visible = expanded ? shown : shown.slice(0, LIST_ROWS);
  return (
    <ListCard
      title={required ? "AddOns this UI needs" : "Detected AddOns"}
      aside={<span className="badge">{rows.length}</span>}
    >
      {required ? (
        <p className="muted-line">
          {missing === 0
            ? "You already have every AddOn this UI needs."
            : `${missing} of these are not installed. The settings still import — the UI is complete once you add them.`}
        </p>
      ) : null}
      <div className="import-list-tools">
        <SearchField label="Search AddOns" value={query} onChange={setQuery} />
        <SegmentedControl<AddonFilter>
          ariaLabel="Show AddOns"
          value={filter}
          onChange={setFilter}
          options={[
            { value: "all", label: "All" },
            { value: "installed", label: "Installed" },
            { value: "versionDiffers", label: "Other version" },
            { value: "missing", label: "Missing" },
          ]}
        />
      </div>
      {visible.length === 0 ? (
        <p className="empty-line">No AddOns match this filter.</p>
      ) : (
        <ul className="import-rows" aria-label="AddOns" {...keys}>
          {visible.map((row, index) => (
            <li key={`${row.name}-${index}`} className="import-row">
              <span className="import-row-name">{row.name}</span>
              <span
                className={`badge import-status import-status-${row.status}`}
                title={row.status === "versionDiffers" ? otherVersionTooltip(row) : undefined}
              >
                {ADDON_STATUS_LABEL[row.status]}
              </span>
              <span
                className="import-row-meta"
                title={row.packageVersion === null ? "No version recorded" : undefined}
              >
                {row.packageVersion ?? "—"}
              </span>
              {row.websiteUrl !== null ? (
                <Button
                  label={`Open the page for ${row.name}`}
                  icon={ExternalLink}
                  iconOnly
                  variant="ghost"
                  size="sm"
                  onClick={() => void openUrl(row.websiteUrl!).catch(() => {})}
                />
              ) : null}
            </li>
          ))}
        </ul>
      )}
      <MoreButton
        total={shown.length}
        expanded={expanded}
        showAll={`Show all ${shown.length} AddOns`}
        showFewer="Show fewer AddOns"
        onToggle={() => setExpanded(!expanded)}
      />
    </ListCard>
  );
}

type FileFilter = "all" | "new" | "unchanged" | "conflict";
const FILE_STATUS_LABEL = { new: "New", conflict: "Conflict", unchanged: "Unchanged" } as const;

export function SettingsFileList({ analysis }: { analysis: ImportAnalysis }) {
  const [query, setQuery] = useState("");
  const [filter, setFilter] = useState<FileFilter>("all");
  const [expanded, setExpanded] = useState(false);
  const files = analysis.savedVariables;
  const needle = query.trim().toLowerCase();
  const shown = files.filter(
    (file) =>
      (filter === "all" || file.status === filter) &&
      (needle === "" ||
        file.fileName.toLowerCase().includes(needle) ||
        file.path.toLowerCase().includes(needle)),
  );
  const visible = expanded ? shown : shown.slice(0, LIST_ROWS);
  return (
    <ListCard title="Settings files" aside={<span className="badge">{files.length}</span>}>
      <div className="import-list-tools">
        <SearchField label="Search settings" value={query} onChange={setQuery} />
        <SegmentedControl<FileFilter>
          ariaLabel="Show settings files"
          value={filter}
          onChange={setFilter}
          options={[
            { value: "all", label: "All" },
            { value: "new", label: "New" },
            { value: "unchanged", label: "Unchanged" },
            { value: "conflict", label: "Conflicts" },
          ]}
        />
      </div>
      {visible.length === 0 ? (
        <p className="empty-line">No AddOn settings match this filter.</p>
      ) : (
        <ul className="import-rows">
          {visible.map((file) => (
            <li key={file.path} className="import-row" title={file.path}>
              <span className="import-row-name">{settingsFileTitle(file.fileName)}</span>
              <span className={`badge import-status import-file-${file.status}`}>
                {FILE_STATUS_LABEL[file.status]}
              </span>
              <span className="import-row-meta">{formatBytes(file.sizeBytes)}</span>
            </li>
          ))}
        </ul>
      )}
      <MoreButton
        total={shown.length}
        expanded={expanded}
        showAll={`Show all ${shown.length} settings files`}
        showFewer="Show fewer settings"
        onToggle={() => setExpanded(!expanded)}
      />
    </ListCard>
  );
}

export function ConflictList({ analysis }: { analysis: ImportAnalysis }) {
  const [expanded, setExpanded] = useState(false);
  const [open, setOpen] = useState<string[]>([]);
  const keys = useRovingFocus<HTMLUListElement>();
  const groups = groupConflicts(analysis.conflicts, analysis.addons);
  const visible = expanded ? groups : groups.slice(0, LIST_ROWS);
  return (
    <ListCard title="Conflicts" aside={<span className="badge">{analysis.conflicts.length}</span>}>
      <p className="muted-line">
        A conflict is a file this package would write where you already have one. Nothing is
        overwritten without a backup, and the next step lets you choose what happens.
      </p>
      {groups.length === 0 ? (
        <div className="empty-line">
          <strong>No conflicts detected</strong>
          <span>This profile is ready to import.</span>
        </div>
      ) : (
        <ul className="import-rows" aria-label="Conflicts" {...keys}>
          {visible.map((group) => {
            const isOpen = open.includes(group.key);
            return (
              <li key={group.key} className="import-conflict">
                <button
                  type="button"
                  className="import-conflict-head"
                  aria-expanded={isOpen}
                  onClick={() =>
                    setOpen(isOpen ? open.filter((k) => k !== group.key) : [...open, group.key])
                  }
                >
                  {isOpen ? (
                    <ChevronDown size={14} aria-hidden />
                  ) : (
                    <ChevronRight size={14} aria-hidden />
                  )}
                  <span className="import-row-name">{group.title}</span>
                  <span className="import-conflict-text">{group.description}</span>
                  <span className="badge">{group.label}</span>
                </button>
                {isOpen ? (
                  group.paths.length === 0 ? (
                    <p className="muted-line">No file paths were recorded.</p>
                  ) : (
                    <ul className="import-paths">
                      {group.paths.map((path) => (
                        <li key={path} className="selectable">
                          {path}
                        </li>
                      ))}
                    </ul>
                  )
                ) : null}
              </li>
            );
          })}
        </ul>
      )}
      <MoreButton
        total={groups.length}
        expanded={expanded}
        showAll={`View all ${analysis.conflicts.length} conflicts`}
        showFewer="Show fewer conflicts"
        onToggle={() => setExpanded(!expanded)}
      />
    </ListCard>
  );
}
