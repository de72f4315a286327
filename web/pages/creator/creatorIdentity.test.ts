import { describe, expect, it } from "vitest";
import {
  avatarObjectPath,
  cleanLinkName,
  creatorFieldsOf,
  linkInputs,
  pictureContentType,
  pictureExtension,
  pictureObjectPath,
  pictureSourceAddress,
  rewordUploadError,
  shownLink,
  storedHandle,
  storedLink,
  typeHandle,
} from "./creatorIdentity";

const input = (label: string) => linkInputs.find((l) => l.label === label)!;

describe("typing and storing a handle", () => {
  it.each<[string, string, string | null]>([
    ["My Name!", "myname", "myname"],
    ["a", "a", null],
    ["_lead", "_lead", null],
    ["ab", "ab", "ab"],
    ["x".repeat(40), "x".repeat(30), "x".repeat(30)],
    ["Ünïcode_9", "ncode_9", "ncode_9"],
    ["", "", null],
  ])("%j types as %j and is stored as %j", (typed, kept, stored) => {
    expect(typeHandle(typed)).toBe(kept);
    expect(storedHandle(typeHandle(typed))).toBe(stored);
  });
});

describe("the name part of a link", () => {
  it.each<[string, string]>([
    ["https://www.twitch.tv/SomeStreamer/?ref=home", "SomeStreamer"],
    ["@handle", "handle"],
    ["  https://www.youtube.com/@Maker#about ", "Maker"],
    ["plain-name_1.2", "plain-name_1.2"],
    ["we ird!name", "weirdname"],
    ["n".repeat(70), "n".repeat(60)],
    ["https://discord.gg/", "discord.gg"],
  ])("%j → %j", (typed, name) => {
    expect(cleanLinkName(typed)).toBe(name);
  });
});

describe("storing and showing the link fields", () => {
  it.each<[string, string, string | null]>([
    ["Twitch", "https://www.twitch.tv/streamer/?lang=en", "https://www.twitch.tv/streamer"],
    ["YouTube", "@maker", "https://www.youtube.com/@maker"],
    ["X", "   ", null],
    ["Discord", "https://discord.gg/abc123", "https://discord.gg/abc123"],
    ["Website", " https://my.site/page ", "https://my.site/page"],
    ["Website", "http://my.site", null],
    ["Website", `https://a.b/${"x".repeat(300)}`, null],
  ])("%s given %j stores %j", (label, typed, stored) => {
    expect(storedLink(input(label), typed)).toBe(stored);
  });

  it("shows a stored address without its prefix, ignoring case", () => {
    expect(shownLink(input("Twitch"), "HTTPS://WWW.TWITCH.TV/streamer")).toBe("streamer");
    expect(shownLink(input("Website"), "https://my.site")).toBe("https://my.site");
    expect(shownLink(input("X"), null)).toBe("");
  });

  it("saves the form's fields cleaned and keeps the banner", () => {
    const fields = creatorFieldsOf(
      {
        displayName: "  ",
        handle: "m",
        bio: "b".repeat(450),
        links: {
          link_twitch: "x",
          link_youtube: "",
          link_twitter: "",
          link_discord: "",
          link_website: "",
        },
      },
      "https://banner",
    );
    expect(fields).toMatchObject({
      displayName: null,
      handle: null,
      banner_url: "https://banner",
      link_twitch: "https://www.twitch.tv/x",
      link_youtube: null,
      link_website: null,
    });
    expect(fields.bio).toHaveLength(400);
  });
});

describe("picture object paths", () => {
  it.each<[{ type: string; name: string }, string, string]>([
    [{ type: "image/png", name: "a.jpg" }, "png", "image/png"],
    [{ type: "image/jpg", name: "a" }, "jpg", "image/jpg"],
    [{ type: "", name: "me.WEBP" }, "webp", "image/webp"],
    [{ type: "", name: "me.jpg" }, "jpg", "image/jpeg"],
    [{ type: "", name: "noending" }, "png", "image/png"],
  ])("%j → .%s as %s", (file, extension, type) => {
    expect(pictureExtension(file)).toBe(extension);
    expect(pictureContentType(file, extension)).toBe(type);
  });

  it("puts the picture and its source in the user's folder", () => {
    expect(pictureObjectPath("u1", "banner", "jpg", 1700)).toBe("u1/banner-1700.jpg");
    expect(pictureObjectPath("u1", "avatar", "png", 1700, true)).toBe("u1/avatar-source-1700.png");
  });

  const base = "https://api.example";
  const bucket = `${base}/storage/v1/object/public/ondri-avatars`;
  it.each<[string, string | null]>([
    [`${bucket}/u1/avatar-1.png`, "u1/avatar-1.png"],
    [`${bucket}/u1/deep/avatar%20one.png`, "u1/deep/avatar one.png"],
    [`${bucket}/u2/avatar-1.png`, null],
    [`${bucket}/u1`, null],
    [`${bucket}/u1//a.png`, null],
    [`${bucket}/u1/%2e%2e/u2/a.png`, null],
    [`https://cdn.example/storage/v1/object/public/ondri-avatars/u1/a.png`, null],
    [`${base}/storage/v1/object/public/ondri-profile-screenshots/u1/a.png`, null],
    ["not an address", null],
  ])("%s in u1's folder → %j", (address, path) => {
    expect(avatarObjectPath(address, "u1", base)).toBe(path);
  });

  it.each<[string, string | null]>([
    [`${bucket}/u1/avatar-123.png`, `${bucket}/u1/avatar-source-123.png`],
    [`${bucket}/u1/banner-9.jpg?v=2`, `${bucket}/u1/banner-source-9.jpg`],
    [`${bucket}/u1/avatar-source-123.png`, null],
    [`${bucket}/u1/photo.png`, null],
    ["https://elsewhere.example/avatar-1.png", null],
  ])("the source of %s is %j", (address, source) => {
    expect(pictureSourceAddress(address)).toBe(source);
  });
});

describe("rewording upload failures", () => {
  it.each<[string, "avatar" | "banner", string]>([
    [
      "new row violates Row-Level Security policy",
      "avatar",
      "Your profile image was refused by the storage rules. This usually means the sign-in has expired — sign out and back in, then try again.",
    ],
    [
      "AccessDenied",
      "banner",
      "Your banner was refused by the storage rules. This usually means the sign-in has expired — sign out and back in, then try again.",
    ],
    [
      "413: Payload Too Large",
      "banner",
      "This banner is larger than the server accepts. Use a smaller picture.",
    ],
    [
      "415 Unsupported",
      "avatar",
      "This file type is not accepted for a profile image. Use PNG, JPG or WebP.",
    ],
    [
      "invalid mime type",
      "banner",
      "This file type is not accepted for a banner. Use PNG, JPG or WebP.",
    ],
    ["Network is down", "avatar", "Network is down"],
  ])("%j (%s)", (message, kind, worded) => {
    expect(rewordUploadError(message, kind)).toBe(worded);
  });
});
