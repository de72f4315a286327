/**
 * The Review step: what the UI holds, what changed since it was described, and the publishing
 * panel that says whether and how it is on Explore. The version chooser asks how big an update
 * is before a new release is built.
 */
import { sortTagsByVocabulary } from "../../components/tags";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { navigationStore } from "../../app/navigation";
import { Button } from "../../components/Button";
import { ConfirmRow } from "../../components/controls";
import { formatDate, formatCount } from "../../app/format/formatters";
import { RunningGameNotice } from "../../components/wizard/RunningGame";
import { WizardPanel } from "../../components/wizard/Wizard";
import { detailsUpdatedSentence } from "./rules";
import type { OwnListing } from "../../app/sharing/accountListings";
import { nextVersion, type VersionLevel } from "../../app/sharing/releaseVersions";
import type { PublishProgress } from "../../app/sharing/publishSequence";

export type ReviewFacts = {
  name: string;
  version: string;
  tags: string[];
  screenshots: number;
  addons: string;
  settings: string;
  include: boolean;
  settingsData: string;
  gameLabel: string;
  sharedFrom: string;
  travelling: string;
};

function Summary({ facts }: { facts: ReviewFacts }) {
  const rows: [string, string][] = [
    ["Name", facts.name.trim() || "—"],
    ["Version", facts.version || "—"],
    // In the order the cards show them, not the order they were picked in.
    [
      "What it is for",
      facts.tags.length > 0 ? sortTagsByVocabulary(facts.tags).join(", ") : "Not said",
    ],
    ["Screenshots", facts.screenshots === 0 ? "None" : `${facts.screenshots} pictures`],
    ["AddOns", facts.addons],
    ["AddOn settings", facts.settings],
    ["Interface layout", facts.include ? "Included" : "Not included"],
    ["Settings data", facts.settingsData],
    ["For", facts.gameLabel || "Unknown"],
    ["Shared from", facts.sharedFrom],
    ["Settings that travel", facts.travelling],
  ];
  return (
    <dl className="profile-editor-summary">
      {rows.map(([term, value]) => (
        <div key={term} className="profile-editor-summary-row">
          <dt>{term}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

const STAGE_STEPS = {
  building: "Step 1 of 3 · packing your settings",
  uploading: "Step 2 of 3 · sending it to your account",
  listing: "Step 3 of 3 · writing the listing",
} as const;

export function ProgressPanel({ progress }: { progress: PublishProgress | null }) {
  if (!progress) return null;
  return (
    <div className="profile-editor-progress" role="status" aria-live="polite">
      <strong>{progress.label}</strong>
      <progress max={100} value={progress.percent} aria-label={progress.label} />
      <span className="profile-editor-progress-foot">
        <small>{`${STAGE_STEPS[progress.stage]} · ${progress.percent}%`}</small>
        {progress.cancel ? (
          <Button label="Stop" size="sm" variant="ghost" onClick={progress.cancel} />
        ) : null}
      </span>
    </div>
  );
}

export type PublishingPanelProps = {
  configured: boolean;
  signedIn: boolean;
  loading: boolean;
  failed: boolean;
  listing: OwnListing | null;
  visibility: "unlisted" | "public";
  onVisibility: (v: "unlisted" | "public") => void;
  problems: string[];
  progress: PublishProgress | null;
  reason: string;
  takingDown: boolean;
  onTakeDown: () => void;
  done: "published" | "updated" | null;
  name: string;
  version: string;
  onBack: () => void;
};

function badgeOf(listing: OwnListing | null): string {
  if (!listing) return "Not published";
  if (listing.moderationState === "removed") return "Removed";
  if (listing.moderationState === "hidden") return "Hidden";
  return listing.visibility === "public" ? "On Explore" : "Link only";
}

export function PublishingPanel(props: PublishingPanelProps) {
  const { listing } = props;
  const [confirming, setConfirming] = useState(false);
  let body;
  if (!props.configured)
    body = (
      <p>
        Sharing a UI on Explore needs the Ondri backend, which this build is not connected to.
        Export the package as a file instead — everything you filled in travels with it.
      </p>
    );
  else if (!props.signedIn)
    body = (
      <div className="profile-editor-signin">
        <p>
          Sign in to publish this UI. A listing belongs to an account, so it stays yours on any PC
          and you can take it down from any of them.
        </p>
        <Button
          label="Sign in"
          variant="primary"
          size="sm"
          onClick={() => navigationStore.getState().setCurrentPage("account")}
        />
      </div>
    );
  else if (props.loading)
    body = <p className="status-line">Checking whether this UI is published...</p>;
  else body = <ListingBody {...props} confirming={confirming} onConfirming={setConfirming} />;
  return (
    <WizardPanel title="Share on Explore">
      {props.done && listing ? <DoneNotice {...props} done={props.done} listing={listing} /> : null}
      <div className="profile-editor-publishing">{body}</div>
      {!props.configured || !props.signedIn ? <ProgressPanel progress={props.progress} /> : null}
    </WizardPanel>
  );
}

function DoneNotice(
  props: PublishingPanelProps & { done: "published" | "updated"; listing: OwnListing },
) {
  const { listing } = props;
  return (
    <div className="profile-editor-done" role="status">
      <strong>
        {props.done === "published"
          ? `${props.name} ${props.version} is online.`
          : `${props.name} is up to date.`}
      </strong>
      <span>
        {props.done === "published"
          ? listing.visibility === "public"
            ? "Anybody can find it on Explore."
            : "Only people with its link name can open it."
          : detailsUpdatedSentence(listing)}
      </span>
      <span>{`Its link name is ${listing.slug}.`}</span>
      <Button label="Back to My UIs" size="sm" onClick={props.onBack} />
    </div>
  );
}

function ListingFacts({ listing }: { listing: OwnListing }) {
  return (
    <dl className="profile-editor-summary profile-editor-listing-facts">
      {(
        [
          ["Link name", listing.slug],
          ["Published version", listing.version ?? "—"],
          ["Published", listing.publishedAt ? formatDate(listing.publishedAt) : "—"],
          ["Downloads", formatCount(listing.downloadCount)],
        ] as const
      ).map(([term, value]) => (
        <div key={term} className="profile-editor-summary-row">
          <dt>{term}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

function VisibilityChoice({
  visibility,
  onVisibility,
}: Pick<PublishingPanelProps, "visibility" | "onVisibility">) {
  return (
    <fieldset className="profile-editor-visibility">
      <legend className="form-label">Who can find it</legend>
      <span className="profile-editor-visibility-options">
        {(["unlisted", "public"] as const).map((v) => (
          <label key={v} className={`profile-editor-option${visibility === v ? " is-on" : ""}`}>
            <input
              type="radio"
              name="visibility"
              checked={visibility === v}
              onChange={() => onVisibility(v)}
            />
            {v === "unlisted" ? "Link only" : "Everyone"}
          </label>
        ))}
      </span>
      <small className="form-hint">
        {visibility === "unlisted"
          ? "Only people who know the link name can open this UI. It is not listed in Explore."
          : "Anyone browsing Explore can find this UI, its pictures and its description."}
      </small>
    </fieldset>
  );
}

/** The listing as it stands, who can find it, and taking it down. */
function ListingBody(
  props: PublishingPanelProps & { confirming: boolean; onConfirming: (on: boolean) => void },
) {
  const { listing, confirming, onConfirming } = props;
  const removed = listing?.moderationState === "removed";
  return (
    <>
      <span
        className={`badge profile-editor-badge badge-${badgeOf(listing).replace(/\s+/g, "-").toLowerCase()}`}
      >
        {badgeOf(listing)}
      </span>
      {listing ? <ListingFacts listing={listing} /> : null}
      {removed ? (
        <p className="profile-editor-warning">
          {`This UI was taken down by moderation and cannot be published again.${listing?.moderationNote ? ` ${listing.moderationNote}` : ""}`}
        </p>
      ) : listing?.moderationState === "hidden" ? (
        <p className="profile-editor-warning">
          {`This UI is hidden from Explore by moderation. You can still see it here.${listing.moderationNote ? ` ${listing.moderationNote}` : ""}`}
        </p>
      ) : null}
      {removed ? null : (
        <>
          <VisibilityChoice visibility={props.visibility} onVisibility={props.onVisibility} />
          {props.problems.length > 0 ? (
            <ul className="profile-editor-problems">
              {props.problems.map((p) => (
                <li key={p}>{p}</li>
              ))}
            </ul>
          ) : null}
          {props.failed ? (
            <p className="profile-editor-warning">Checking this listing failed.</p>
          ) : null}
          <ProgressPanel progress={props.progress} />
          {listing ? (
            confirming ? (
              <ConfirmRow
                question="Take this UI off Explore?"
                confirmLabel="Remove"
                tone="danger"
                busy={props.takingDown}
                onConfirm={() => {
                  onConfirming(false);
                  props.onTakeDown();
                }}
                onCancel={() => onConfirming(false)}
              />
            ) : (
              <Button
                label="Remove from Explore"
                size="sm"
                variant="ghost"
                loading={props.takingDown}
                onClick={() => onConfirming(true)}
              />
            )
          ) : null}
          <p className="muted-line">
            {`${props.reason} ${
              listing
                ? "Taking the listing down removes it, its pictures and its packages."
                : "A shared package carries your settings and names its AddOns rather than copying them."
            }`}
          </p>
        </>
      )}
    </>
  );
}

export type DriftNoticeProps = {
  text: string;
  busy: boolean;
  onUpdate: () => void;
};

export function DriftNotice({ text, busy, onUpdate }: DriftNoticeProps) {
  return (
    <div className="profile-editor-drift" role="note">
      <p>{text}</p>
      <Button label="Bring it up to date" size="sm" loading={busy} onClick={onUpdate} />
      <p className="muted-line">
        Only which AddOns and settings belong to this UI. What is inside the files — your layout,
        your auras, your keybinds — is read fresh every time a package is built, so it travels
        whether or not you press this.
      </p>
    </div>
  );
}

export type ReviewStepProps = {
  facts: ReviewFacts;
  drift: DriftNoticeProps | null;
  publishing: PublishingPanelProps;
};

export function ReviewStep({ facts, drift, publishing }: ReviewStepProps) {
  return (
    <>
      <WizardPanel title="Review">
        <Summary facts={facts} />
      </WizardPanel>
      <RunningGameNotice mode="build" />
      {drift ? <DriftNotice {...drift} /> : null}
      <PublishingPanel {...publishing} />
    </>
  );
}

const LEVELS: [VersionLevel, string][] = [
  ["patch", "A fix"],
  ["minor", "New features"],
  ["major", "A rework"],
];

/** "How big is this update?": the next patch, minor or major version, or why there is none. */
export function VersionChooser({
  version,
  onChoose,
  onClose,
}: {
  version: string;
  onChoose: (version: string) => void;
  onClose: () => void;
}) {
  const dialog = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    dialog.current?.querySelector<HTMLButtonElement>("button")?.focus();
    return () => before?.focus?.();
  }, []);
  const steps = LEVELS.map(([level, label]) => [label, nextVersion(version, level)] as const);
  const countable = steps.every(([, next]) => next !== null);
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      onClose();
    }
  };
  return (
    <div
      className="profile-editor-dialog-backdrop"
      onMouseDown={(e) => e.target === e.currentTarget && onClose()}
    >
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label="How big is this update?"
        className="profile-editor-dialog"
        onKeyDown={onKey}
      >
        <h2 className="panel-title">How big is this update?</h2>
        {countable ? (
          <div className="profile-editor-dialog-choices">
            {steps.map(([label, next]) => (
              <Button key={label} label={`${label} · ${next}`} onClick={() => onChoose(next!)} />
            ))}
            <Button label="Cancel" variant="ghost" onClick={onClose} />
          </div>
        ) : (
          <>
            <p>{`Version “${version}” cannot be counted up automatically. Set the next one on the Details step.`}</p>
            <div className="profile-editor-dialog-choices">
              <Button label="Close" variant="ghost" onClick={onClose} />
            </div>
          </>
        )}
      </div>
    </div>
  );
}
