/**
 * The rules of a creator's public identity: what typing a handle or a link keeps, what is
 * stored, where pictures go in the avatars bucket, and how upload failures are put to the user.
 */
import type { CreatorFields } from "../../app/account/profiles";
import { LIMITS } from "../../app/backend/limits";
import { errorMessage } from "../../app/errors";

export const AVATARS_BUCKET = "ondri-avatars";
export const limits = {
  displayName: LIMITS.display_name,
  handle: 30,
  bio: LIMITS.bio,
  link: LIMITS.link_address,
  linkName: 60,
  avatarBytes: 2 * 1024 * 1024,
  bannerBytes: 6 * 1024 * 1024,
} as const;

export type LinkField = "link_twitch" | "link_youtube" | "link_twitter" | "link_discord";

export type LinkInput = {
  field: LinkField | "link_website";
  label: string;
  prefix: string | null;
  placeholder: string;
};

export const linkInputs: readonly LinkInput[] = [
  {
    field: "link_twitch",
    label: "Twitch",
    prefix: "https://www.twitch.tv/",
    placeholder: "yourname",
  },
  {
    field: "link_youtube",
    label: "YouTube",
    prefix: "https://www.youtube.com/@",
    placeholder: "yourname",
  },
  { field: "link_twitter", label: "X", prefix: "https://x.com/", placeholder: "yourname" },
  {
    field: "link_discord",
    label: "Discord",
    prefix: "https://discord.gg/",
    placeholder: "yourinvite",
  },
  {
    field: "link_website",
    label: "Website",
    prefix: null,
    placeholder: "https://your-site.example",
  },
];

/** What the handle field keeps of what is typed. */
export function typeHandle(input: string): string {
  return input
    .toLowerCase()
    .replace(/[^a-z0-9_]/g, "")
    .slice(0, limits.handle);
}

/** The handle as stored: 2 to 30 of a-z, digits and "_", starting with a letter or digit. */
export function storedHandle(input: string): string | null {
  const handle = input.trim();
  return /^[a-z0-9][a-z0-9_]{1,29}$/.test(handle) ? handle : null;
}

/** The name part of a link: a pasted full address gives its last path segment. */
export function cleanLinkName(input: string): string {
  let text = input.trim();
  if (text.includes("/")) {
    text = text.split(/[?#]/)[0]!.replace(/\/+$/, "");
    text = text.slice(text.lastIndexOf("/") + 1);
  }
  return text
    .replace(/^@+/, "")
    .replace(/[^A-Za-z0-9._-]/g, "")
    .slice(0, limits.linkName);
}

/** An address the page stores and opens: https, at most 300 characters, parseable. */
export function isOpenableLink(address: string): boolean {
  if (!address.startsWith("https://") || address.length > limits.link) return false;
  try {
    new URL(address);
    return true;
  } catch {
    return false;
  }
}

/** The field's stored value: prefix and cleaned name, or the website as typed; null when blank. */
export function storedLink(input: LinkInput, typed: string): string | null {
  const address =
    input.prefix === null
      ? typed.trim()
      : cleanLinkName(typed) === ""
        ? ""
        : input.prefix + cleanLinkName(typed);
  return address !== "" && isOpenableLink(address) ? address : null;
}

/** What the field shows of a stored address: without its prefix (compared ignoring case). */
export function shownLink(input: LinkInput, stored: string | null): string {
  const address = stored ?? "";
  if (input.prefix === null) return address;
  return address.toLowerCase().startsWith(input.prefix.toLowerCase())
    ? address.slice(input.prefix.length)
    : address;
}

export type IdentityForm = {
  displayName: string;
  handle: string;
  bio: string;
  links: Record<LinkInput["field"], string>;
};

/** The creator fields the form saves (the banner kept as it is). */
export function creatorFieldsOf(
  form: IdentityForm,
  bannerUrl: string | null,
): { displayName: string | null } & CreatorFields {
  const link = (field: LinkInput["field"]) =>
    storedLink(
      linkInputs.find((input) => input.field === field)!,
      form.links[field],
    );
  const name = form.displayName.trim().slice(0, limits.displayName);
  return {
    displayName: name === "" ? null : name,
    banner_url: bannerUrl,
    bio: form.bio.slice(0, limits.bio),
    handle: storedHandle(form.handle),
    link_twitch: link("link_twitch"),
    link_youtube: link("link_youtube"),
    link_twitter: link("link_twitter"),
    link_discord: link("link_discord"),
    link_website: link("link_website"),
  };
}

export function isTakenHandle(failure: unknown): boolean {
  const code = (failure as { code?: unknown } | null)?.code;
  const message = errorMessage(failure, "").toLowerCase();
  return code === "23505" || (message.includes("duplicate key") && message.includes("handle"));
}

// ---------------------------------------------------------------------------
// Pictures in the avatars bucket.

export type PictureKind = "avatar" | "banner";

const EXTENSION_OF_TYPE: Record<string, string> = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/jpg": "jpg",
  "image/webp": "webp",
  "image/gif": "gif",
};

export function pictureExtension(file: { type: string; name: string }): string {
  const byType = EXTENSION_OF_TYPE[file.type.toLowerCase()];
  if (byType) return byType;
  const ending = /\.([A-Za-z0-9]+)$/.exec(file.name)?.[1]?.toLowerCase();
  return ending ?? "png";
}

export function pictureContentType(file: { type: string }, extension: string): string {
  if (file.type !== "") return file.type;
  return extension === "jpg" ? "image/jpeg" : `image/${extension}`;
}

export function pictureObjectPath(
  userId: string,
  kind: PictureKind,
  extension: string,
  ms: number,
  source = false,
): string {
  return `${userId}/${kind}${source ? "-source" : ""}-${ms}.${extension}`;
}

const PUBLIC_AVATARS = `/storage/v1/object/public/${AVATARS_BUCKET}/`;

/** The object path of a picture in the user's own folder of the avatars bucket, else null. */
export function avatarObjectPath(
  address: string | null | undefined,
  userId: string,
  backendOrigin: string,
): string | null {
  let url: URL;
  let origin: string;
  try {
    url = new URL(address ?? "");
    origin = new URL(backendOrigin).origin;
  } catch {
    return null;
  }
  if (url.origin !== origin || !url.pathname.startsWith(PUBLIC_AVATARS)) return null;
  let segments: string[];
  try {
    segments = decodeURIComponent(url.pathname.slice(PUBLIC_AVATARS.length)).split("/");
  } catch {
    return null;
  }
  if (segments.length < 2 || segments[0] !== userId) return null;
  if (segments.some((part) => part === "" || part === "." || part === "..")) return null;
  return segments.join("/");
}

/** Where the original of a framed picture is kept, or null for a picture without one. */
export function pictureSourceAddress(address: string | null | undefined): string | null {
  if (!address || !address.includes(PUBLIC_AVATARS)) return null;
  const cut = address.search(/[?#]/);
  const bare = cut < 0 ? address : address.slice(0, cut);
  const match = /\/(avatar|banner)-(\d+)\.([A-Za-z0-9]+)$/.exec(bare);
  if (!match) return null;
  return `${bare.slice(0, match.index)}/${match[1]}-source-${match[2]}.${match[3]}`;
}

const KIND_WORD: Record<PictureKind, string> = { avatar: "profile image", banner: "banner" };

/** The storage service's refusals in words a user can act on; anything else as it came. */
export function rewordUploadError(message: string, kind: PictureKind): string {
  const text = message.toLowerCase();
  const word = KIND_WORD[kind];
  if (text.includes("row-level security") || text.includes("accessdenied"))
    return `Your ${word} was refused by the storage rules. This usually means the sign-in has expired — sign out and back in, then try again.`;
  if (text.includes("payload too large") || text.includes("413"))
    return `This ${word} is larger than the server accepts. Use a smaller picture.`;
  if (text.includes("mime") || text.includes("415"))
    return `This file type is not accepted for a ${word}. Use PNG, JPG or WebP.`;
  return message;
}
