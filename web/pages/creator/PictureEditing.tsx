/**
 * Changing the own profile picture and banner on the creator page: a menu on each picture, the
 * framing dialog, the upload, the profile update, and the old picture removed once nothing
 * names it. The original each picture was framed from is kept beside it, so it can be framed
 * again later without choosing the file again.
 */
import { useRef, useState, type RefObject } from "react";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { Camera, ImagePlus } from "lucide-react";
import { errorMessage } from "../../app/errors";
import { logger } from "../../app/logger";
import { notify } from "../../app/notifications";
import { useAuthContext } from "../../app/session";
import { ActionMenu } from "../../components/ActionMenu";
import { ImageAdjustDialog } from "../../components/ImageAdjustDialog";
import {
  canvasPainter,
  framingUses,
  shrinkPictureFile,
  type PicturePainter,
} from "../../app/sharing/cropPicture";
import { refreshListingCaches } from "../profiles/useOwnListings";
import {
  limits,
  pictureSourceAddress,
  rewordUploadError,
  type PictureKind,
} from "./creatorIdentity";
import {
  removePictureAndSource,
  uploadCreatorPicture,
  type PictureStorage,
} from "./creatorPictures";

export const ACCEPTED_PICTURE_FILES = ["image/png", "image/jpeg", "image/webp"] as const;

const WORDS = {
  avatar: {
    menu: "Your profile picture",
    reposition: "Reposition picture",
    remove: "Remove picture",
    title: "Position your profile picture",
    hint: "Drag and zoom until the circle shows what you want everywhere your name appears.",
    tooLarge: "A profile picture may be up to 2 MB.",
    updated: "Profile picture updated",
    changeFailed: "Could not change your picture",
    adjustFailed: "Could not adjust your picture",
    removed: "Profile picture removed",
    removeFailed: "Could not remove your picture",
  },
  banner: {
    menu: "Your banner",
    reposition: "Reposition banner",
    remove: "Remove banner",
    title: "Position your banner",
    hint: "Drag and zoom to choose the band across the top of your page.",
    tooLarge: "A banner may be up to 6 MB.",
    updated: "Banner updated",
    changeFailed: "Could not change your banner",
    adjustFailed: "Could not adjust your banner",
    removed: "Banner removed",
    removeFailed: "Could not remove your banner",
  },
} as const;

const MAX_BYTES: Record<PictureKind, number> = {
  avatar: limits.avatarBytes,
  banner: limits.bannerBytes,
};

/** How a failed read of a stored original is put to the user. */
export function originalReadFailure(status: number): string {
  return status === 404
    ? "This picture was uploaded before originals were kept, so there is nothing to reposition. Choose the file again and it will be adjustable from then on."
    : `The original could not be loaded (${status}).`;
}

type Framing = { kind: PictureKind; file: File; keptSource: File | null };

type Auth = ReturnType<typeof useAuthContext>;

/** What a change of a picture writes with: the signed-in author, their token and the storage. */
type Writer = {
  auth: Auth;
  client: QueryClient;
  userId: string;
  token: string | null;
  given: Partial<PictureStorage>;
  warn: (message: string, detail: unknown) => void;
};

const currentPicture = (profile: Auth["profile"], kind: PictureKind) =>
  (kind === "avatar" ? profile?.avatar_url : profile?.banner_url) ?? null;

/** The original a stored picture was framed from, read back to be framed again. */
async function fetchOriginal(kind: PictureKind, source: string): Promise<File> {
  const answer = await fetch(source);
  if (!answer.ok) throw new Error(originalReadFailure(answer.status));
  const blob = await answer.blob();
  return new File([blob], `${kind}-source.jpg`, { type: blob.type || "image/jpeg" });
}

/** The picked file shrunk to be kept as the original; none when it cannot be. */
async function originalToKeep(
  picked: File,
  kind: PictureKind,
  painter: PicturePainter,
  warn: Writer["warn"],
): Promise<File | null> {
  try {
    return await shrinkPictureFile(picked, `${kind}-source.jpg`, painter);
  } catch (failure) {
    warn("The original of a picture could not be kept.", errorMessage(failure, ""));
    return null;
  }
}

/** Uploads the framed picture with its original, names it in the profile, drops the old one. */
async function replacePicture(
  writer: Writer,
  kind: PictureKind,
  framed: File,
  source: File | null,
) {
  const { auth, userId, token, given } = writer;
  const profile = auth.profile;
  const previous = currentPicture(profile, kind);
  const stored = await uploadCreatorPicture(userId, token, framed, kind, source, given);
  await auth.updateProfile({
    displayName: profile?.display_name ?? null,
    avatarUrl: kind === "avatar" ? stored.address : (profile?.avatar_url ?? null),
    ...(kind === "banner" ? { banner_url: stored.address } : {}),
  });
  if (previous !== null && previous !== stored.address)
    await removePictureAndSource(userId, previous, token, writer.warn, given);
  await refreshListingCaches(writer.client);
}

/** Takes the picture out of the profile, then removes it and its original. */
async function clearPicture(writer: Writer, kind: PictureKind, previous: string) {
  const { auth, userId, token, given } = writer;
  const profile = auth.profile;
  await auth.updateProfile({
    displayName: profile?.display_name ?? null,
    avatarUrl: kind === "avatar" ? null : (profile?.avatar_url ?? null),
    ...(kind === "banner" ? { banner_url: null } : {}),
  });
  await removePictureAndSource(userId, previous, token, writer.warn, given);
  await refreshListingCaches(writer.client);
}

function PictureMenu({
  kind,
  current,
  busy,
  onPick,
  onReposition,
  onRemove,
}: {
  kind: PictureKind;
  current: string | null;
  busy: boolean;
  onPick: () => void;
  onReposition: () => void;
  onRemove: () => void;
}) {
  const set = current !== null;
  return (
    <ActionMenu
      label={WORDS[kind].menu}
      icon={kind === "avatar" ? Camera : ImagePlus}
      variant="secondary"
      className={`creator-picture-menu creator-picture-menu-${kind}`}
      busy={busy}
      actions={[
        { label: set ? "Replace picture" : "Upload a picture", onSelect: onPick },
        pictureSourceAddress(current) !== null && {
          label: WORDS[kind].reposition,
          onSelect: onReposition,
        },
        set && { label: WORDS[kind].remove, onSelect: onRemove },
      ]}
    />
  );
}

/** The hidden file input the menus open, and the framing dialog once a picture is chosen. */
function PictureInputs({
  picker,
  framing,
  painter,
  onPicked,
  onCancel,
  onConfirm,
}: {
  picker: RefObject<HTMLInputElement | null>;
  framing: Framing | null;
  painter: PicturePainter;
  onPicked: (file: File | undefined) => void;
  onCancel: () => void;
  onConfirm: (framing: Framing, framed: File) => void;
}) {
  const use = framing?.kind === "banner" ? framingUses.creatorBanner : framingUses.profilePicture;
  return (
    <>
      <input
        ref={picker}
        type="file"
        className="creator-picture-input"
        accept={ACCEPTED_PICTURE_FILES.join(",")}
        aria-label="Choose a picture"
        tabIndex={-1}
        onChange={(event) => onPicked(event.target.files?.[0])}
      />
      {framing ? (
        <ImageAdjustDialog
          {...use}
          file={framing.file}
          title={WORDS[framing.kind].title}
          hint={WORDS[framing.kind].hint}
          painter={painter}
          onCancel={onCancel}
          onConfirm={(framed) => onConfirm(framing, framed)}
        />
      ) : null}
    </>
  );
}

export function usePictureEditing({
  storage: given = {},
  painter = canvasPainter,
}: { storage?: Partial<PictureStorage>; painter?: PicturePainter } = {}) {
  const auth = useAuthContext();
  const client = useQueryClient();
  const [framing, setFraming] = useState<Framing | null>(null);
  const [busy, setBusy] = useState<PictureKind | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  const pickingFor = useRef<PictureKind>("avatar");
  const userId = auth.user?.id ?? null;
  const token = auth.session?.access_token ?? null;
  const current = (kind: PictureKind) => currentPicture(auth.profile, kind);
  const warn = (message: string, detail: unknown) => logger.warn(message, detail);
  const writer = (id: string): Writer => ({ auth, client, userId: id, token, given, warn });

  const pick = (kind: PictureKind) => {
    pickingFor.current = kind;
    picker.current?.click();
  };

  const onPicked = (file: File | undefined) => {
    if (picker.current) picker.current.value = "";
    if (!file) return;
    const kind = pickingFor.current;
    if (!(ACCEPTED_PICTURE_FILES as readonly string[]).includes(file.type)) {
      notify.error(WORDS[kind].changeFailed, rewordUploadError("415", kind));
      return;
    }
    setFraming({ kind, file, keptSource: null });
  };

  const reposition = async (kind: PictureKind) => {
    const source = pictureSourceAddress(current(kind));
    if (source === null) {
      notify.info(
        "There is no original to adjust",
        "This picture did not come from a file you uploaded here, so choose one instead.",
      );
      return;
    }
    try {
      const file = await fetchOriginal(kind, source);
      setFraming({ kind, file, keptSource: file });
    } catch (failure) {
      notify.error(
        WORDS[kind].adjustFailed,
        errorMessage(failure, "The original could not be loaded."),
      );
    }
  };

  const confirm = async ({ kind, file: picked, keptSource }: Framing, framed: File) => {
    setFraming(null);
    if (framed.size > MAX_BYTES[kind]) {
      notify.error("That picture is too large", WORDS[kind].tooLarge);
      return;
    }
    if (userId === null) return;
    setBusy(kind);
    try {
      const source = keptSource ?? (await originalToKeep(picked, kind, painter, warn));
      await replacePicture(writer(userId), kind, framed, source);
      notify.success(
        WORDS[kind].updated,
        "Everyone sees it from now on, including on the UIs you have published.",
      );
    } catch (failure) {
      notify.error(WORDS[kind].changeFailed, errorMessage(failure, "The upload failed."));
    } finally {
      setBusy(null);
    }
  };

  const remove = async (kind: PictureKind) => {
    const previous = current(kind);
    if (userId === null || previous === null) return;
    setBusy(kind);
    try {
      await clearPicture(writer(userId), kind, previous);
      notify.success(
        WORDS[kind].removed,
        "It is gone everywhere it was shown, including on the UIs you have published.",
      );
    } catch (failure) {
      notify.error(
        WORDS[kind].removeFailed,
        errorMessage(failure, "The change could not be saved."),
      );
    } finally {
      setBusy(null);
    }
  };

  const menu = (kind: PictureKind) => (
    <PictureMenu
      kind={kind}
      current={current(kind)}
      busy={busy === kind}
      onPick={() => pick(kind)}
      onReposition={() => void reposition(kind)}
      onRemove={() => void remove(kind)}
    />
  );

  const elements = (
    <PictureInputs
      picker={picker}
      framing={framing}
      painter={painter}
      onPicked={onPicked}
      onCancel={() => setFraming(null)}
      onConfirm={(chosen, framed) => void confirm(chosen, framed)}
    />
  );
  return { menu, elements };
}
