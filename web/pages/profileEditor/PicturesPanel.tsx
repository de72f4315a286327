/**
 * The pictures of a UI: its banner and up to six screenshots, added from the file dialog or by
 * dragging them into the window, framed for the card and the banner, and the pictures the UI
 * already carries in the account, a listing or an earlier package.
 */
import { useLayoutEffect, useRef, useState } from "react";
import { ImagePlus, X } from "lucide-react";
import { isDesktopApp } from "../../app/bridge";
import {
  pickProfileScreenshots,
  readProfileScreenshotPreview,
} from "../../app/commands/exportEngine";
import { errorMessage } from "../../app/errors";
import { notify } from "../../app/notifications";
import { Button } from "../../components/Button";
import { CroppedPicture, ImageAdjustDialog } from "../../components/ImageAdjustDialog";
import { ScreenshotCarousel } from "../../components/ScreenshotCarousel";
import { WizardPanel } from "../../components/wizard/Wizard";
import { framingUses, type PictureCrop } from "../../hooks/cropPicture";
import type { ProfileDetails } from "../../hooks/profile";
import { readPictureDataUrl } from "../../hooks/profilePublish";
import { useScreenshotPreviews } from "../../hooks/useEditorData";
import {
  SCREENSHOTS_MAX,
  mergePicturePaths,
  pictureAddSentence,
  pictureRefusal,
  pictureRefusalSentences,
  type PictureRefusal,
  type CarriedPictures,
} from "./rules";
import { PICTURE_FILE, usePictureDrop } from "./usePictureDrop";

export const NOT_A_PICTURE = "That file is not a picture Ondri can read.";
const fileNameOf = (path: string) => path.split(/[\\/]/).pop() ?? path;

export type PicturesPanelProps = {
  details: ProfileDetails;
  published: boolean;
  onChange: (details: ProfileDetails) => void;
  /** The pictures the UI carries elsewhere: its package, the account, the listing. */
  carried: CarriedPictures;
  /** Copies the carried pictures onto this PC; absent when they cannot be copied here. */
  copyCarried: (() => void) | null;
  copying: boolean;
};

type Framing = { kind: "card" | "banner"; file: Blob };
type Viewing = { pictures: string[]; index: number };

/** A picture file for the framing dialog, made from the preview's data address. */
function pictureBlob(dataUrl: string | undefined): Blob | null {
  const read = dataUrl === undefined ? null : readPictureDataUrl(dataUrl);
  return read === null ? null : new Blob([read.bytes as BlobPart], { type: read.contentType });
}

export function PicturesPanel({
  details,
  published,
  onChange,
  carried,
  copyCarried,
  copying,
}: PicturesPanelProps) {
  const desktop = isDesktopApp();
  const [status, setStatus] = useState<string | null>(null);
  const [framing, setFraming] = useState<Framing | null>(null);
  const [viewing, setViewing] = useState<Viewing | null>(null);
  const [bannerZone, setBannerZone] = useState<HTMLElement | null>(null);
  const [screenshotZone, setScreenshotZone] = useState<HTMLElement | null>(null);
  const set = (part: Partial<ProfileDetails>) => onChange({ ...details, ...part });
  // the checks take a moment; what they add goes onto the details as they are by then
  const latest = useRef(details);
  useLayoutEffect(() => {
    latest.current = details;
  });
  const latestSet = (part: Partial<ProfileDetails>) => onChange({ ...latest.current, ...part });

  const shots = details.screenshotPaths;
  const banner = details.bannerPath;
  // The screenshots' previews are the ones the live card reads too; the banner's come apart.
  const shotPreviews = useScreenshotPreviews(shots).data;
  const bannerPreview = useScreenshotPreviews(banner === null ? [] : [banner]).data;
  const previews: Record<string, string> = { ...shotPreviews, ...bannerPreview };
  const full = shots.length >= SCREENSHOTS_MAX;

  // A picture the listing would not take is refused here, with its reason, not at publishing.
  const screen = async (paths: string[]) => {
    const refused: PictureRefusal[] = [];
    const kept: string[] = [];
    for (const path of paths) {
      const reason = await pictureRefusal(path, readProfileScreenshotPreview, readPictureDataUrl);
      if (reason === null) kept.push(path);
      else refused.push({ path, reason });
    }
    return { kept, refused };
  };
  const addScreenshots = async (accepted: string[], rejected: number) => {
    const { kept, refused } = await screen(accepted);
    const merge = mergePicturePaths(latest.current.screenshotPaths, kept, SCREENSHOTS_MAX);
    if (merge.added > 0) latestSet({ screenshotPaths: merge.paths });
    setStatus(
      rejected > 0 || refused.length > 0 || merge.duplicates > 0 || merge.overflow > 0
        ? pictureAddSentence(merge, rejected, refused)
        : null,
    );
  };
  const takeBanner = async (accepted: string[]) => {
    const first = accepted[0];
    if (first === undefined) {
      setStatus(NOT_A_PICTURE);
      return;
    }
    const { refused } = await screen([first]);
    if (refused.length > 0) {
      setStatus(pictureRefusalSentences(refused).join(" "));
      return;
    }
    setStatus(null);
    latestSet({ bannerPath: first, bannerCrop: null });
  };
  const picked = (paths: string[]) => {
    const accepted = paths.filter((p) => PICTURE_FILE.test(p));
    return { accepted, rejected: paths.length - accepted.length };
  };
  const chooseScreenshots = () =>
    pickProfileScreenshots().then(
      (paths) => {
        const { accepted, rejected } = picked(paths);
        void addScreenshots(accepted, rejected);
      },
      (failure: unknown) =>
        notify.error(
          "Could not add screenshots",
          errorMessage(failure, "Choosing screenshots failed."),
        ),
    );
  const chooseBanner = () =>
    pickProfileScreenshots().then(
      (paths) => {
        if (paths.length > 0) void takeBanner(picked(paths).accepted);
      },
      (failure: unknown) =>
        notify.error("Could not add a banner", errorMessage(failure, "Choosing a picture failed.")),
    );

  const showBannerZone = banner === null && carried.bannerUrl === null;
  const showCarriedShots = shots.length === 0 && carried.screenshotUrls.length > 0;
  const showShotZone = shots.length === 0 && !showCarriedShots;
  const hovering = usePictureDrop({
    bannerZone: showBannerZone ? bannerZone : null,
    screenshotZone: showShotZone ? screenshotZone : null,
    canAddScreenshots: !full,
    onBanner: (accepted) => void takeBanner(accepted),
    onScreenshots: (accepted, rejected) => void addScreenshots(accepted, rejected),
  });

  const removeScreenshot = (index: number) =>
    set({
      screenshotPaths: shots.filter((_, i) => i !== index),
      ...(index === 0 ? { coverCrop: null } : {}),
    });
  const makePreview = (index: number) => {
    const paths = [...shots];
    const [moved] = paths.splice(index, 1);
    set({ screenshotPaths: [moved!, ...paths], coverCrop: null });
  };
  const frame = (kind: Framing["kind"], path: string) => {
    const file = pictureBlob(previews[path]);
    if (file) setFraming({ kind, file });
  };
  const framed = (crop: PictureCrop) => {
    if (framing?.kind === "card") set({ coverCrop: crop });
    else set({ bannerCrop: crop });
    setFraming(null);
  };
  const localShots = shots.map((p) => previews[p]).filter((p): p is string => p !== undefined);
  const firstPreview = shots[0] === undefined ? undefined : previews[shots[0]];

  const bannerBlock = (() => {
    if (banner !== null) {
      const shown = previews[banner];
      return (
        <div className="profile-editor-banner" data-picture="banner">
          {shown ? (
            <button
              type="button"
              className="profile-editor-banner-picture"
              aria-label={`Show ${fileNameOf(banner)} full size`}
              onClick={() => setViewing({ pictures: [shown], index: 0 })}
            >
              <CroppedPicture src={shown} crop={details.bannerCrop} alt="" />
            </button>
          ) : (
            <p className="profile-editor-banner-missing">{`${fileNameOf(banner)} could not be read from disk.`}</p>
          )}
          <span className="profile-editor-picture-actions">
            <Button label="Replace" size="sm" onClick={() => void chooseBanner()} />
            <Button
              label={details.bannerCrop ? "Reframe" : "Frame"}
              size="sm"
              disabled={!shown}
              onClick={() => frame("banner", banner)}
            />
            <Button
              label="Remove"
              size="sm"
              variant="ghost"
              onClick={() => set({ bannerPath: null, bannerCrop: null })}
            />
          </span>
        </div>
      );
    }
    if (carried.bannerUrl !== null)
      return (
        <div className="profile-editor-banner" data-picture="carried-banner">
          <img
            className="profile-editor-banner-carried"
            src={carried.bannerUrl}
            alt="The banner on your published UI"
          />
          <p className="muted-line">
            This UI already has this banner. The picture file is on the PC you chose it from, so it
            cannot be reframed or removed here — but it stays with the UI and travels to your next
            release. Choosing one here replaces it.
          </p>
          <span className="profile-editor-picture-actions">
            <Button label="Replace" size="sm" onClick={() => void chooseBanner()} />
          </span>
        </div>
      );
    return (
      <div
        ref={setBannerZone}
        className={`profile-editor-dropzone profile-editor-banner-zone${hovering === "banner" ? " is-dragging" : ""}`}
        data-zone="banner"
      >
        <strong>
          {hovering === "banner"
            ? "Drop it here"
            : desktop
              ? "Drag a banner here, or pick one from disk"
              : "Add a banner"}
        </strong>
        <small>
          Optional. 4:1, 2000 × 500 or larger — the left third sits behind the name and the version.
        </small>
        <Button label="Choose banner" size="sm" onClick={() => void chooseBanner()} />
      </div>
    );
  })();

  const shotsBlock = (() => {
    if (showCarriedShots)
      return (
        <div className="profile-editor-carried">
          <ul className="profile-editor-shots" aria-label="Pictures this UI carries">
            {carried.screenshotUrls.map((url, index) => (
              <li key={url} className="profile-editor-shot">
                <button
                  type="button"
                  className="profile-editor-shot-picture"
                  aria-label={`Show picture ${index + 1} full size`}
                  onClick={() => setViewing({ pictures: carried.screenshotUrls, index })}
                >
                  <img src={url} alt="" />
                </button>
                {index === 0 ? (
                  <span className="badge profile-editor-preview-badge">Preview</span>
                ) : null}
              </li>
            ))}
          </ul>
          <p className="muted-line">
            {`These are the pictures this UI already carries, and they stay with it whatever you do here. The files themselves are on the PC you picked them from, which is why there is nothing to drag or remove yet. ${
              copyCarried
                ? "“Edit these pictures” copies them onto this PC — then you can add to them, remove one, or choose a different preview, the same as anywhere else."
                : "Open this UI on that PC to change them."
            }`}
          </p>
          {copyCarried ? (
            <Button
              label={copying ? "Fetching…" : "Edit these pictures"}
              loading={copying}
              onClick={copyCarried}
            />
          ) : null}
        </div>
      );
    if (showShotZone)
      return (
        <div
          ref={setScreenshotZone}
          className={`profile-editor-dropzone${hovering === "screenshots" ? " is-dragging" : ""}`}
          data-zone="screenshots"
        >
          <ImagePlus size={22} aria-hidden />
          <strong>
            {hovering === "screenshots"
              ? "Drop them here"
              : desktop
                ? "Drag pictures here, or pick them from disk"
                : "Pick pictures from disk"}
          </strong>
          <small>
            The first becomes the preview picture. Up to 6 pictures, 8 MB each. Cards show them at
            16:9, 1280 × 720 or larger. Publishing converts them to JPEG, so a large PNG off your
            screen costs nothing to share.
          </small>
          <Button label="Add screenshots" size="sm" onClick={() => void chooseScreenshots()} />
        </div>
      );
    return (
      <div className={`profile-editor-local${hovering === "screenshots" ? " is-dragging" : ""}`}>
        <p className="muted-line">
          {`Click a picture to see it full size. The one marked as the preview is what a card shows for this UI. Cards show them at 16:9, 1280 × 720 or larger.${
            desktop && !full ? " Drag more pictures anywhere into this window to add them." : ""
          }`}
        </p>
        <ul className="profile-editor-shots" aria-label="Screenshots">
          {shots.map((path, index) => {
            const shown = previews[path];
            const name = fileNameOf(path);
            return (
              <li key={path} className="profile-editor-shot" data-picture={name}>
                {shown ? (
                  <button
                    type="button"
                    className="profile-editor-shot-picture"
                    aria-label={`Show ${name} full size`}
                    onClick={() =>
                      setViewing({ pictures: localShots, index: localShots.indexOf(shown) })
                    }
                  >
                    <img src={shown} alt="" />
                  </button>
                ) : (
                  <span className="profile-editor-shot-picture profile-editor-shot-missing">
                    {name}
                  </span>
                )}
                <button
                  type="button"
                  className="profile-editor-remove"
                  aria-label={`Remove ${name}`}
                  onClick={() => removeScreenshot(index)}
                >
                  <X size={14} aria-hidden />
                </button>
                <span className="profile-editor-shot-name" title={name}>
                  {name}
                </span>
                {index === 0 ? (
                  <span className="profile-editor-shot-foot">
                    <span className="badge profile-editor-preview-badge">Preview picture</span>
                    <Button
                      label={details.coverCrop ? "Reframe" : "Frame for the card"}
                      size="sm"
                      variant="ghost"
                      disabled={!shown}
                      onClick={() => frame("card", path)}
                    />
                  </span>
                ) : (
                  <span className="profile-editor-shot-foot">
                    <Button
                      label="Use as preview"
                      size="sm"
                      variant="ghost"
                      onClick={() => makePreview(index)}
                    />
                  </span>
                )}
              </li>
            );
          })}
        </ul>
        <Button
          label="Add screenshots"
          icon={ImagePlus}
          size="sm"
          disabled={full}
          onClick={() => void chooseScreenshots()}
        />
        {firstPreview ? (
          <div className="profile-editor-on-card">
            <CroppedPicture
              src={firstPreview}
              crop={details.coverCrop}
              className="profile-editor-card-frame"
            />
            <span>
              <strong>On a card</strong>
              <span className="muted-line">
                {details.coverCrop
                  ? "Explore, Home and My UIs show exactly this."
                  : "Explore, Home and My UIs show this at 16:9. Frame it yourself, or the middle is what they take."}
              </span>
            </span>
          </div>
        ) : null}
      </div>
    );
  })();

  return (
    <WizardPanel
      title="Pictures"
      description="What a UI looks like is the question its page is opened with, so this is the part worth the most effort."
    >
      <div className="profile-editor-pictures">
        {bannerBlock}
        {shotsBlock}
        {status ? (
          <p role="status" className="profile-editor-status">
            {status}
          </p>
        ) : null}
        {published ? (
          <p className="muted-line">
            Update details carries these pictures across to the UI people see. The package itself
            needs a new version.
          </p>
        ) : null}
      </div>
      {framing ? (
        <ImageAdjustDialog
          file={framing.file}
          {...(framing.kind === "card" ? framingUses.cardPicture : framingUses.uiBanner)}
          title={framing.kind === "card" ? "Frame the card picture" : "Frame the banner"}
          hint={
            framing.kind === "card"
              ? "This is the shape a UI has on Explore, on Home and in My UIs. Exported at 1280 × 720."
              : "The strip behind this UI's name on its own page. Exported at 2000 × 500."
          }
          onCancel={() => setFraming(null)}
          onConfirm={(_file, crop) => framed(crop)}
        />
      ) : null}
      {viewing ? (
        <ScreenshotCarousel
          title={details.name.trim() || "This profile"}
          screenshots={viewing.pictures}
          initialIndex={Math.max(0, viewing.index)}
          onClose={() => setViewing(null)}
        />
      ) : null}
    </WizardPanel>
  );
}
