/**
 * The Details step: what the UI is called and how it is described, its version, what it is for,
 * and its pictures. It edits the details in memory; saving is the editor's.
 */
import { useState, type ReactNode } from "react";
import { Plus, X } from "lucide-react";
import { Button } from "../../components/Button";
import { TagChip } from "../../components/listings";
import { tagGroups, tagsForGame } from "../../components/tags";
import { WizardPanel } from "../../components/wizard/Wizard";
import { profileLimits, type ProfileDetails } from "../../app/sharing/profile";
import {
  cleanVersionInput,
  isReleaseVersion,
  versionParts,
} from "../../app/sharing/releaseVersions";
import { PicturesPanel, type PicturesPanelProps } from "./PicturesPanel";

export const detailLimits = { name: 80, summary: 140, description: 4000, changelog: 4000 };

/** "{length}/{max}" once the text reaches 70 % of its limit. */
export function counterText(length: number, max: number): string | null {
  return length >= max * 0.7 ? `${length}/${max}` : null;
}

function Counted({
  label,
  value,
  max,
  multiline = false,
  placeholder,
  onChange,
}: {
  label: string;
  value: string;
  max: number;
  multiline?: boolean;
  placeholder?: string;
  onChange: (value: string) => void;
}) {
  const counter = counterText(value.length, max);
  const props = {
    "aria-label": label,
    value,
    maxLength: max,
    placeholder,
    className: "profile-editor-input",
    spellCheck: multiline,
    onChange: (e: { target: { value: string } }) => onChange(e.target.value),
  };
  return (
    <label className="profile-editor-field">
      <span className="form-label">{label}</span>
      {multiline ? <textarea rows={5} {...props} /> : <input {...props} />}
      {counter ? (
        <small
          className={`profile-editor-counter${value.length >= max ? " profile-editor-counter-full" : ""}`}
        >
          {counter}
        </small>
      ) : null}
    </label>
  );
}

const VERSION_LABELS = ["Major version", "Minor version", "Patch version"] as const;

/** The version's three boxes; a typed "." replaces the whole version. */
export function typeVersionPart(version: string, index: number, typed: string): string {
  if (typed.includes(".")) return cleanVersionInput(typed);
  const parts = versionParts(version);
  parts[index] = typed.replace(/\D/g, "").slice(0, 4);
  return parts.join(".");
}

function VersionBoxes({
  version,
  readOnly,
  onChange,
}: {
  version: string;
  readOnly: boolean;
  onChange: (version: string) => void;
}) {
  const parts = versionParts(version);
  const odd = version !== "" && !isReleaseVersion(version);
  return (
    <div className="profile-editor-field">
      <span className="form-label">Version</span>
      <div className="profile-editor-version">
        {VERSION_LABELS.map((label, index) => (
          <span key={label} className="profile-editor-version-part">
            {index > 0 ? <span aria-hidden>.</span> : null}
            <input
              aria-label={label}
              inputMode="numeric"
              value={parts[index]}
              readOnly={readOnly}
              className="profile-editor-input"
              onChange={(e) => onChange(typeVersionPart(version, index, e.target.value))}
              onBlur={() => {
                if (!readOnly && parts[index] === "")
                  onChange(typeVersionPart(version, index, "0"));
              }}
            />
          </span>
        ))}
      </div>
      <small className={`form-hint${odd && !readOnly ? " profile-editor-counter-full" : ""}`}>
        {readOnly ? "Raised by Publish new version" : "Major . Minor . Patch"}
      </small>
    </div>
  );
}

function TagRows({
  tags,
  gameVersion,
  onChange,
}: {
  tags: string[];
  gameVersion: string;
  onChange: (tags: string[]) => void;
}) {
  const full = tags.length >= profileLimits.tags;
  const [refused, setRefused] = useState<string | null>(null);
  return (
    <div className="profile-editor-tag-rows">
      <p className="form-hint" aria-live="polite">
        {refused !== null && full
          ? `“${refused}” is not added: a UI carries at most ${profileLimits.tags} tags. Let one of the others go first.`
          : `${tags.length} of ${profileLimits.tags} tags chosen.`}
      </p>
      {tagGroups.map((group) => {
        const offered = group.tags.filter((tag) => tagsForGame(tag, gameVersion));
        if (offered.length === 0) return null;
        const chosen = offered.filter((tag) => tags.includes(tag));
        return (
          <div
            key={group.id}
            className="profile-editor-tag-row"
            role="group"
            aria-label={group.label}
          >
            <span className="profile-editor-tag-head">
              <span className="form-label">{group.label}</span>
              {chosen.length === 0 ? <span className="muted-line">{group.anyLabel}</span> : null}
            </span>
            <span className="profile-editor-tags">
              {offered.map((tag) => {
                const selected = tags.includes(tag);
                return (
                  <TagChip
                    key={tag}
                    tag={tag}
                    selected={selected}
                    onToggle={() => {
                      // A listing carries six tags; the seventh waits until one is let go, and
                      // the line above says so.
                      setRefused(null);
                      if (selected) onChange(tags.filter((t) => t !== tag));
                      else if (!full) onChange([...tags, tag]);
                      else setRefused(tag);
                    }}
                  />
                );
              })}
            </span>
          </div>
        );
      })}
    </div>
  );
}

function HighlightLines({
  lines,
  onChange,
}: {
  lines: string[];
  onChange: (lines: string[]) => void;
}) {
  const max = profileLimits.highlights;
  return (
    <div className="profile-editor-field">
      <span className="form-label">What people get</span>
      <span className="form-hint">
        Up to 8 short lines, shown as a ticked list on your UI&apos;s page — &quot;Optimized for
        Mythic+&quot;, &quot;WeakAuras included&quot;.
      </span>
      <ol className="profile-editor-lines">
        {lines.map((line, index) => (
          <li key={index}>
            <input
              aria-label={`Line ${index + 1}`}
              className="profile-editor-input"
              value={line}
              maxLength={profileLimits.highlightLength}
              placeholder="Optimized for Mythic+"
              onChange={(e) => onChange(lines.map((l, i) => (i === index ? e.target.value : l)))}
            />
            <Button
              label={`Remove line ${index + 1}`}
              icon={X}
              iconOnly
              size="sm"
              variant="ghost"
              onClick={() => onChange(lines.filter((_, i) => i !== index))}
            />
          </li>
        ))}
      </ol>
      <span className="profile-editor-lines-foot">
        <Button
          label="Add a line"
          icon={Plus}
          size="sm"
          variant="ghost"
          disabled={lines.length >= max}
          onClick={() => onChange([...lines, ""])}
        />
        <span className="muted-line">{`${lines.length}/${max}`}</span>
      </span>
    </div>
  );
}

export type DetailsStepProps = {
  details: ProfileDetails;
  published: boolean;
  gameVersion: string;
  onChange: (details: ProfileDetails) => void;
  /** The installation chooser, or the fixed text that takes its place. */
  builtFrom: ReactNode;
  pictures: Omit<PicturesPanelProps, "details" | "published" | "onChange">;
};

export function DetailsStep({
  details,
  published,
  gameVersion,
  onChange,
  builtFrom,
  pictures,
}: DetailsStepProps) {
  const set = (part: Partial<ProfileDetails>) => onChange({ ...details, ...part });
  return (
    <>
      <WizardPanel
        title="UI details"
        description="Saved on this machine, and carried inside the file whenever you save it as a file or publish it."
      >
        <div className="profile-editor-form profile-editor-form-head">
          <Counted
            label="Name"
            value={details.name}
            max={detailLimits.name}
            placeholder="Mythic+ Ultralight"
            onChange={(name) => set({ name })}
          />
          <Counted
            label="Short summary"
            value={details.summary}
            max={detailLimits.summary}
            placeholder="A clean UI built for Mythic+ dungeons"
            onChange={(summary) => set({ summary })}
          />
          <VersionBoxes
            version={details.version}
            readOnly={published}
            onChange={(version) => set({ version })}
          />
        </div>
      </WizardPanel>
      {builtFrom}
      <WizardPanel
        title="What it is for"
        description="These are the filters people search Explore with. Pick only what is true — a UI tagged for everything is found by nobody."
      >
        <TagRows tags={details.tags} gameVersion={gameVersion} onChange={(tags) => set({ tags })} />
      </WizardPanel>
      <WizardPanel
        title="The write-up"
        description="What this UI is, in your own words. All of it is optional — a UI with a name and a picture is already shareable."
      >
        <div className="profile-editor-form">
          <Counted
            label="Description"
            value={details.description}
            max={detailLimits.description}
            multiline
            placeholder="Describe this UI profile..."
            onChange={(description) => set({ description })}
          />
          <HighlightLines
            lines={details.highlights}
            onChange={(highlights) => set({ highlights })}
          />
          {published ? (
            <Counted
              label="What changed in this version"
              value={details.changelog}
              max={detailLimits.changelog}
              multiline
              placeholder="Updated WeakAuras for the new season, fixed Details! segments..."
              onChange={(changelog) => set({ changelog })}
            />
          ) : null}
        </div>
      </WizardPanel>
      <PicturesPanel details={details} published={published} onChange={onChange} {...pictures} />
    </>
  );
}
