/**
 * The pictures of a UI: its banner and up to six screenshots, added from the file dialog or by
 * dragging them into the window, framed for the card and the banner, and the pictures the UI
 * already carries in the account, a listing or an earlier package. The panel's state and what its
 * buttons change are picturesModel's; this file lays the blocks out.
 */
import { useLayoutEffect, useReducer, useRef, useState, type Dispatch } from "react";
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
import { framingUses } from "../../app/sharing/cropPicture";
import type { ProfileDetails } from "../../app/sharing/profile";
import { readPictureDataUrl } from "../../app/sharing/listingPictures";
import { useScreenshotPreviews } from "../../hooks/useEditorData";
import {
  asPreview,
  bannerRefusal,
  framedPart,
  initialPictures,
  pickedPictures,
  pictureBlocks,
  picturesReducer,
  screenshotsAdded,
  withoutScreenshot,
  type Framing,
  type PicturesAction,
  type PicturesState,
} from "./picturesModel";
import { pictureRefusal, type CarriedPictures, type PictureRefusal } from "./rules";
import { usePictureDrop, type DropTarget } from "./usePictureDrop";

export { NOT_A_PICTURE } from "./picturesModel";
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

/** A picture file for the framing dialog, made from the preview's data address. */
function pictureBlob(dataUrl: string | undefined): Blob | null {
  const read = dataUrl === undefined ? null : readPictureDataUrl(dataUrl);
  return read === null ? null : new Blob([read.bytes as BlobPart], { type: read.contentType });
}

// A picture the listing would not take is refused here, with its reason, not at publishing.
async function screened(paths: string[]) {
  const refused: PictureRefusal[] = [];
  const kept: string[] = [];
  for (const path of paths) {
    const refusal = await pictureRefusal(path, readProfileScreenshotPreview, readPictureDataUrl);
    if (refusal === null) kept.push(path);
    else refused.push({ path, ...refusal });
  }
  return { kept, refused };
}

/** Adding pictures: from the file dialog or a drop, checked, onto the details as they are by then. */
function usePictureAdding(
  details: ProfileDetails,
  onChange: (details: ProfileDetails) => void,
  dispatch: Dispatch<PicturesAction>,
) {
  // the checks take a moment; what they add goes onto the details as they are by then
  const latest = useRef(details);
  useLayoutEffect(() => {
    latest.current = details;
  });
  const latestSet = (part: Partial<ProfileDetails>) => onChange({ ...latest.current, ...part });
  const status = (text: string | null) => dispatch({ type: "status", status: text });

  const addScreenshots = async (accepted: string[], rejected: number) => {
    const { kept, refused } = await screened(accepted);
    const added = screenshotsAdded(latest.current.screenshotPaths, kept, rejected, refused);
    if (added.screenshotPaths !== null) latestSet({ screenshotPaths: added.screenshotPaths });
    status(added.status);
  };
  const takeBanner = async (accepted: string[]) => {
    const first = accepted[0];
    const refused = first === undefined ? [] : (await screened([first])).refused;
    const refusal = bannerRefusal(first, refused);
    status(refusal);
    if (refusal === null) latestSet({ bannerPath: first!, bannerCrop: null });
  };
  const chooseScreenshots = () =>
    pickProfileScreenshots().then(
      (paths) => {
        const { accepted, rejected } = pickedPictures(paths);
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
        if (paths.length > 0) void takeBanner(pickedPictures(paths).accepted);
      },
      (failure: unknown) =>
        notify.error("Could not add a banner", errorMessage(failure, "Choosing a picture failed.")),
    );
  return { addScreenshots, takeBanner, chooseScreenshots, chooseBanner };
}

export function PicturesPanel({
  details,
  published,
  onChange,
  carried,
  copyCarried,
  copying,
}: PicturesPanelProps) {
  const [state, dispatch] = useReducer(picturesReducer, undefined, initialPictures);
  // The zones are the elements the drop listens on, kept as they mount.
  const [bannerZone, setBannerZone] = useState<HTMLElement | null>(null);
  const [screenshotZone, setScreenshotZone] = useState<HTMLElement | null>(null);
  const set = (part: Partial<ProfileDetails>) => onChange({ ...details, ...part });
  const adding = usePictureAdding(details, onChange, dispatch);

  const shots = details.screenshotPaths;
  const banner = details.bannerPath;
  // The screenshots' previews are the ones the live card reads too; the banner's come apart.
  const shotPreviews = useScreenshotPreviews(shots).data;
  const bannerPreview = useScreenshotPreviews(banner === null ? [] : [banner]).data;
  const previews: Record<string, string> = { ...shotPreviews, ...bannerPreview };
  const blocks = pictureBlocks(details, carried);
  const hovering = usePictureDrop({
    bannerZone: blocks.bannerZone ? bannerZone : null,
    screenshotZone: blocks.shotZone ? screenshotZone : null,
    canAddScreenshots: !blocks.full,
    onBanner: (accepted) => void adding.takeBanner(accepted),
    onScreenshots: (accepted, rejected) => void adding.addScreenshots(accepted, rejected),
  });
  const frame = (kind: Framing["kind"], path: string) => {
    const file = pictureBlob(previews[path]);
    if (file) dispatch({ type: "frame", framing: { kind, file } });
  };
  const view = (pictures: string[], index: number) =>
    dispatch({ type: "view", viewing: { pictures, index } });

  return (
    <WizardPanel
      title="Pictures"
      description="What a UI looks like is the question its page is opened with, so this is the part worth the most effort."
    >
      <div className="profile-editor-pictures">
        <BannerBlock
          {...{ details, carried, previews, hovering, view, set }}
          onChoose={() => void adding.chooseBanner()}
          onFrame={() => banner !== null && frame("banner", banner)}
          zoneRef={setBannerZone}
        />
        {blocks.carriedShots ? (
          <CarriedShots {...{ carried, copyCarried, copying, view }} />
        ) : blocks.shotZone ? (
          <ScreenshotZone
            hovering={hovering}
            zoneRef={setScreenshotZone}
            onChoose={() => void adding.chooseScreenshots()}
          />
        ) : (
          <LocalShots
            {...{ details, previews, hovering, view, set }}
            full={blocks.full}
            onFrame={(path) => frame("card", path)}
            onChoose={() => void adding.chooseScreenshots()}
          />
        )}
        {state.status ? (
          <p role="status" className="profile-editor-status">
            {state.status}
          </p>
        ) : null}
        {published ? (
          <p className="muted-line">
            Update details carries these pictures across to the UI people see. The package itself
            needs a new version.
          </p>
        ) : null}
      </div>
      <PictureDialogs state={state} dispatch={dispatch} name={details.name} set={set} />
    </WizardPanel>
  );
}

function PictureDialogs({
  state,
  dispatch,
  name,
  set,
}: {
  state: PicturesState;
  dispatch: Dispatch<PicturesAction>;
  name: string;
  set: (part: Partial<ProfileDetails>) => void;
}) {
  const { framing, viewing } = state;
  return (
    <>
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
          onCancel={() => dispatch({ type: "frame", framing: null })}
          onConfirm={(_file, crop) => {
            set(framedPart(framing.kind, crop));
            dispatch({ type: "frame", framing: null });
          }}
        />
      ) : null}
      {viewing ? (
        <ScreenshotCarousel
          title={name.trim() || "This profile"}
          screenshots={viewing.pictures}
          initialIndex={Math.max(0, viewing.index)}
          onClose={() => dispatch({ type: "view", viewing: null })}
        />
      ) : null}
    </>
  );
}

type BlockProps = {
  details: ProfileDetails;
  previews: Record<string, string>;
  hovering: DropTarget;
  view: (pictures: string[], index: number) => void;
  set: (part: Partial<ProfileDetails>) => void;
  onChoose: () => void;
};

function BannerBlock({
  details,
  carried,
  previews,
  hovering,
  view,
  set,
  onChoose,
  onFrame,
  zoneRef,
}: BlockProps & {
  carried: CarriedPictures;
  onFrame: () => void;
  zoneRef: (element: HTMLElement | null) => void;
}) {
  const banner = details.bannerPath;
  if (banner !== null) {
    const shown = previews[banner];
    return (
      <div className="profile-editor-banner" data-picture="banner">
        {shown ? (
          <button
            type="button"
            className="profile-editor-banner-picture"
            aria-label={`Show ${fileNameOf(banner)} full size`}
            onClick={() => view([shown], 0)}
          >
            <CroppedPicture src={shown} crop={details.bannerCrop} alt="" />
          </button>
        ) : (
          <p className="profile-editor-banner-missing">{`${fileNameOf(banner)} could not be read from disk.`}</p>
        )}
        <span className="profile-editor-picture-actions">
          <Button label="Replace" size="sm" onClick={onChoose} />
          <Button
            label={details.bannerCrop ? "Reframe" : "Frame"}
            size="sm"
            disabled={!shown}
            onClick={onFrame}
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
          <Button label="Replace" size="sm" onClick={onChoose} />
        </span>
      </div>
    );
  return (
    <div
      ref={zoneRef}
      className={`profile-editor-dropzone profile-editor-banner-zone${hovering === "banner" ? " is-dragging" : ""}`}
      data-zone="banner"
    >
      <strong>
        {hovering === "banner"
          ? "Drop it here"
          : isDesktopApp()
            ? "Drag a banner here, or pick one from disk"
            : "Add a banner"}
      </strong>
      <small>
        Optional. 4:1, 2000 × 500 or larger — the left third sits behind the name and the version.
      </small>
      <Button label="Choose banner" size="sm" onClick={onChoose} />
    </div>
  );
}

function CarriedShots({
  carried,
  copyCarried,
  copying,
  view,
}: Pick<PicturesPanelProps, "carried" | "copyCarried" | "copying"> & Pick<BlockProps, "view">) {
  return (
    <div className="profile-editor-carried">
      <ul className="profile-editor-shots" aria-label="Pictures this UI carries">
        {carried.screenshotUrls.map((url, index) => (
          <li key={url} className="profile-editor-shot">
            <button
              type="button"
              className="profile-editor-shot-picture"
              aria-label={`Show picture ${index + 1} full size`}
              onClick={() => view(carried.screenshotUrls, index)}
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
}

function ScreenshotZone({
  hovering,
  zoneRef,
  onChoose,
}: Pick<BlockProps, "hovering" | "onChoose"> & {
  zoneRef: (element: HTMLElement | null) => void;
}) {
  return (
    <div
      ref={zoneRef}
      className={`profile-editor-dropzone${hovering === "screenshots" ? " is-dragging" : ""}`}
      data-zone="screenshots"
    >
      <ImagePlus size={22} aria-hidden />
      <strong>
        {hovering === "screenshots"
          ? "Drop them here"
          : isDesktopApp()
            ? "Drag pictures here, or pick them from disk"
            : "Pick pictures from disk"}
      </strong>
      <small>
        The first becomes the preview picture. Up to 6 pictures, 8 MB each. Cards show them at 16:9,
        1280 × 720 or larger. Publishing converts them to JPEG, so a large PNG off your screen costs
        nothing to share.
      </small>
      <Button label="Add screenshots" size="sm" onClick={onChoose} />
    </div>
  );
}

function LocalShots({
  details,
  previews,
  hovering,
  view,
  set,
  onChoose,
  full,
  onFrame,
}: BlockProps & { full: boolean; onFrame: (path: string) => void }) {
  const shots = details.screenshotPaths;
  const localShots = shots.map((p) => previews[p]).filter((p): p is string => p !== undefined);
  const firstPreview = shots[0] === undefined ? undefined : previews[shots[0]];
  return (
    <div className={`profile-editor-local${hovering === "screenshots" ? " is-dragging" : ""}`}>
      <p className="muted-line">
        {`Click a picture to see it full size. The one marked as the preview is what a card shows for this UI. Cards show them at 16:9, 1280 × 720 or larger.${
          isDesktopApp() && !full
            ? " Drag more pictures anywhere into this window to add them."
            : ""
        }`}
      </p>
      <ul className="profile-editor-shots" aria-label="Screenshots">
        {shots.map((path, index) => (
          <LocalShot
            key={path}
            path={path}
            index={index}
            shown={previews[path]}
            framed={Boolean(details.coverCrop)}
            onView={(shown) => view(localShots, localShots.indexOf(shown))}
            onRemove={() => set(withoutScreenshot(shots, index))}
            onFrame={() => onFrame(path)}
            onPreview={() => set(asPreview(shots, index))}
          />
        ))}
      </ul>
      <Button
        label="Add screenshots"
        icon={ImagePlus}
        size="sm"
        disabled={full}
        onClick={onChoose}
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
}

function LocalShot({
  path,
  index,
  shown,
  framed,
  onView,
  onRemove,
  onFrame,
  onPreview,
}: {
  path: string;
  index: number;
  shown: string | undefined;
  framed: boolean;
  onView: (shown: string) => void;
  onRemove: () => void;
  onFrame: () => void;
  onPreview: () => void;
}) {
  const name = fileNameOf(path);
  return (
    <li className="profile-editor-shot" data-picture={name}>
      {shown ? (
        <button
          type="button"
          className="profile-editor-shot-picture"
          aria-label={`Show ${name} full size`}
          onClick={() => onView(shown)}
        >
          <img src={shown} alt="" />
        </button>
      ) : (
        <span className="profile-editor-shot-picture profile-editor-shot-missing">{name}</span>
      )}
      <button
        type="button"
        className="profile-editor-remove"
        aria-label={`Remove ${name}`}
        onClick={onRemove}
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
            label={framed ? "Reframe" : "Frame for the card"}
            size="sm"
            variant="ghost"
            disabled={!shown}
            onClick={onFrame}
          />
        </span>
      ) : (
        <span className="profile-editor-shot-foot">
          <Button label="Use as preview" size="sm" variant="ghost" onClick={onPreview} />
        </span>
      )}
    </li>
  );
}
