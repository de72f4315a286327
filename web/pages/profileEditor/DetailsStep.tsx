/**
 * The Details step: what the UI is called and how it is described, its version and its
 * pictures. It edits the details in memory; saving is the editor's.
 */
import { useState } from "react";
import { pickProfileScreenshots } from "../../app/commands/exportEngine";
import { errorMessage } from "../../app/errors";
import { notify } from "../../app/notifications";
import { Button } from "../../components/Button";
import { WizardPanel } from "../../components/wizard/Wizard";
import type { ProfileDetails } from "../../hooks/profile";
import { cleanVersionInput, isReleaseVersion, versionParts } from "../../hooks/profilePublish";
import { SCREENSHOTS_MAX, mergePicturePaths, pictureAddSentence } from "./rules";

export const detailLimits = { name: 80, summary: 140, description: 4000, changelog: 4000 };
const PICTURE_EXTENSIONS = /\.(png|jpe?g|webp)$/i;
const fileNameOf = (path: string) => path.split(/[\\/]/).pop() ?? path;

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
    onChange: (e: { target: { value: string } }) => onChange(e.target.value),
  };
  return (
    <label className="profile-editor-field">
      <span>{label}</span>
      {multiline ? <textarea rows={5} {...props} /> : <input {...props} />}
      {counter ? (
        <small className={value.length >= max ? "profile-editor-counter-full" : undefined}>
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
      <span>Version</span>
      <div className="profile-editor-version">
        {VERSION_LABELS.map((label, index) => (
          <input
            key={label}
            aria-label={label}
            inputMode="numeric"
            value={parts[index]}
            readOnly={readOnly}
            className="profile-editor-input"
            onChange={(e) => onChange(typeVersionPart(version, index, e.target.value))}
            onBlur={() => {
              if (parts[index] === "") onChange(typeVersionPart(version, index, "0"));
            }}
          />
        ))}
      </div>
      <small className={odd && !readOnly ? "profile-editor-counter-full" : undefined}>
        {readOnly ? "Raised by Publish new version" : "Major . Minor . Patch"}
      </small>
    </div>
  );
}

export function DetailsStep({
  details,
  published,
  onChange,
}: {
  details: ProfileDetails;
  published: boolean;
  onChange: (details: ProfileDetails) => void;
}) {
  const [status, setStatus] = useState<string | null>(null);
  const set = (part: Partial<ProfileDetails>) => onChange({ ...details, ...part });

  const addScreenshots = (picked: string[]) => {
    const accepted = picked.filter((p) => PICTURE_EXTENSIONS.test(p));
    const rejected = picked.length - accepted.length;
    const merge = mergePicturePaths(details.screenshotPaths, accepted, SCREENSHOTS_MAX);
    set({ screenshotPaths: merge.paths });
    setStatus(
      rejected > 0 || merge.duplicates > 0 || merge.overflow > 0
        ? pictureAddSentence(merge, rejected)
        : null,
    );
  };
  const chooseScreenshots = () =>
    pickProfileScreenshots().then(addScreenshots, (failure: unknown) =>
      notify.error(
        "Could not add screenshots",
        errorMessage(failure, "Choosing screenshots failed."),
      ),
    );
  const chooseBanner = () =>
    pickProfileScreenshots().then(
      (picked) => {
        const first = picked.find((p) => PICTURE_EXTENSIONS.test(p));
        if (first) set({ bannerPath: first, bannerCrop: null });
        else if (picked.length > 0) setStatus("That file is not a picture Ondri can read.");
      },
      (failure: unknown) =>
        notify.error("Could not add a banner", errorMessage(failure, "Choosing a picture failed.")),
    );
  const removeScreenshot = (index: number) =>
    set({
      screenshotPaths: details.screenshotPaths.filter((_, i) => i !== index),
      ...(index === 0 ? { coverCrop: null } : {}),
    });
  const makePreview = (index: number) => {
    const paths = [...details.screenshotPaths];
    const [moved] = paths.splice(index, 1);
    set({ screenshotPaths: [moved!, ...paths], coverCrop: null });
  };

  return (
    <>
      <WizardPanel
        title="UI details"
        description="Saved on this machine, and carried inside the file whenever you save it as a file or publish it."
      >
        <div className="profile-editor-form">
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
      <WizardPanel
        title="Pictures"
        description="What a UI looks like is the question its page is opened with, so this is the part worth the most effort."
      >
        <div className="profile-editor-pictures">
          {details.bannerPath === null ? (
            <div className="profile-editor-dropzone profile-editor-banner-zone">
              <strong>Add a banner</strong>
              <small>
                Optional. 4:1, 2000 × 500 or larger — the left third sits behind the name and the
                version.
              </small>
              <Button label="Choose banner" onClick={() => void chooseBanner()} />
            </div>
          ) : (
            <div className="profile-editor-tile">
              <span>{fileNameOf(details.bannerPath)}</span>
              <Button label="Replace" onClick={() => void chooseBanner()} />
              <Button label="Remove" onClick={() => set({ bannerPath: null, bannerCrop: null })} />
            </div>
          )}
          {details.screenshotPaths.length === 0 ? (
            <div className="profile-editor-dropzone">
              <strong>Pick pictures from disk</strong>
              <small>
                The first becomes the preview picture. Up to 6 pictures, 8 MB each. Cards show them
                at 16:9, 1280 × 720 or larger. Publishing converts them to JPEG, so a large PNG off
                your screen costs nothing to share.
              </small>
            </div>
          ) : (
            <ul className="profile-editor-shots" aria-label="Screenshots">
              {details.screenshotPaths.map((path, index) => (
                <li key={path} className="profile-editor-tile">
                  <span>{fileNameOf(path)}</span>
                  {index === 0 ? (
                    <small>Preview picture</small>
                  ) : (
                    <Button label="Use as preview" size="sm" onClick={() => makePreview(index)} />
                  )}
                  <button
                    type="button"
                    className="profile-editor-remove"
                    aria-label={`Remove ${fileNameOf(path)}`}
                    onClick={() => removeScreenshot(index)}
                  >
                    ×
                  </button>
                </li>
              ))}
            </ul>
          )}
          <Button
            label="Add screenshots"
            disabled={details.screenshotPaths.length >= SCREENSHOTS_MAX}
            onClick={() => void chooseScreenshots()}
          />
          {status ? (
            <p role="status" className="profile-editor-status">
              {status}
            </p>
          ) : null}
          {published ? (
            <p className="profile-editor-note">
              Update details carries these pictures across to the UI people see. The package itself
              needs a new version.
            </p>
          ) : null}
        </div>
      </WizardPanel>
    </>
  );
}
