import { describe, expect, it } from "vitest";
import { MemoryBackend } from "../backend/memory";
import type { Account } from "../backend/client";
import {
  PROFILE_NO_ROW,
  PROFILE_OLD_DATABASE,
  derivedProfile,
  emailLocalPart,
  ensureUserProfile,
  isMissingColumnError,
  isPermissionError,
  normalizeProfile,
  safeImageUrl,
  saveUserProfile,
  ProfileSaveError,
} from "./profiles";

const ALICE = "00000000-0000-4000-8000-0000000000a1";
const account = (extra: Partial<Account> = {}): Account => ({
  id: ALICE,
  email: "alice@example.com",
  created_at: "2024-01-01T00:00:00Z",
  user_metadata: {},
  ...extra,
});

function setup(schema: "current" | "earlier" = "current") {
  const backend = new MemoryBackend({ schema });
  backend.addAccount({ id: ALICE, email: "alice@example.com", password: "Secret123" });
  return { backend, client: backend.clientAs({ role: "authenticated", userId: ALICE }) };
}

describe("picture addresses", () => {
  it.each([
    ["  HTTPS://cdn.example/a.png  ", "HTTPS://cdn.example/a.png"],
    ["http://cdn.example/a.png", "http://cdn.example/a.png"],
    ["data:image/png;base64,AAAA", null],
    ["DATA:image/png;base64,AAAA", null],
    ["ftp://cdn.example/a.png", null],
    ["   ", null],
    [null, null],
  ])("%s", (value, expected) => {
    expect(safeImageUrl(value)).toBe(expected);
  });

  it("holds a row's data: picture as null", () => {
    expect(
      normalizeProfile({ user_id: ALICE, avatar_url: "data:image/png;base64,AA", bio: null })
        .avatar_url,
    ).toBeNull();
  });
});

describe("failure kinds", () => {
  it.each([
    [{ code: "42501", message: "" }, true, false],
    [{ status: 403, message: "" }, true, false],
    [{ message: "new row violates row-level security policy" }, true, false],
    [{ code: "42703", message: "" }, false, true],
    [{ code: "PGRST204", message: "" }, false, true],
    [{ message: "column user_profiles.bio does not exist" }, false, true],
    [
      { message: "Could not find the 'bio' column of 'user_profiles' in the schema cache" },
      false,
      true,
    ],
    [{ message: "Failed to fetch" }, false, false],
  ])("%j", (failure, permission, missing) => {
    expect([isPermissionError(failure), isMissingColumnError(failure)]).toEqual([
      permission,
      missing,
    ]);
  });
});

describe("the profile without the table", () => {
  it("takes the given name, the metadata name, then the e-mail's local part", () => {
    expect(derivedProfile(account(), "Given").display_name).toBe("Given");
    expect(
      derivedProfile(account({ user_metadata: { display_name: " Meta " } })).display_name,
    ).toBe("Meta");
    expect(derivedProfile(account()).display_name).toBe("alice");
    expect(derivedProfile(account({ email: "@example.com" })).display_name).toBeNull();
    expect(emailLocalPart(null)).toBeNull();
  });
});

describe("the profile bootstrap", () => {
  it("creates the row with the registered name, and a later sign-in keeps the name the row has", async () => {
    const { backend, client } = setup();
    const first = await ensureUserProfile(
      client,
      account({ user_metadata: { display_name: "Alice" } }),
      null,
    );
    expect(first.display_name).toBe("Alice");
    await client
      .from("user_profiles")
      .update({ display_name: "Alice the Healer" })
      .eq("user_id", ALICE);
    const later = await ensureUserProfile(
      client,
      account({ user_metadata: { display_name: "Alice" } }),
      "Other",
    );
    expect(later.display_name).toBe("Alice the Healer");
    expect(backend.db.rows("user_profiles")).toHaveLength(1);
  });

  it("fills a missing picture, and falls back to the derived profile when the rules refuse the read", async () => {
    const { backend, client } = setup();
    await client.from("user_profiles").insert({ user_id: ALICE, display_name: "A" });
    const filled = await ensureUserProfile(
      client,
      account({ user_metadata: { avatar_url: "https://cdn.example/a.png" } }),
      null,
    );
    expect(filled.avatar_url).toBe("https://cdn.example/a.png");
    backend.fail((r) => r.name === "user_profiles", {
      code: "42501",
      message: "permission denied for table user_profiles",
    });
    expect((await ensureUserProfile(client, account(), "Given")).display_name).toBe("Given");
  });
});

describe("saving the profile", () => {
  it("leaves the stored bio, handle and links when only the name and picture are sent", async () => {
    const { client } = setup();
    await client.from("user_profiles").insert({
      user_id: ALICE,
      bio: "Healer.",
      handle: "alice",
      link_website: "https://alice.example",
    });
    const { profile, notice } = await saveUserProfile(client, account(), {
      displayName: "Alice",
      avatarUrl: null,
    });
    expect(notice).toBeNull();
    expect([profile.display_name, profile.bio, profile.handle, profile.link_website]).toEqual([
      "Alice",
      "Healer.",
      "alice",
      "https://alice.example",
    ]);
  });

  it("saves the name and picture on a database without the creator columns, and says so", async () => {
    const { client } = setup("earlier");
    const { profile, notice } = await saveUserProfile(client, account(), {
      displayName: "Alice",
      avatarUrl: null,
      bio: "Healer.",
    });
    expect(notice).toBe(PROFILE_OLD_DATABASE);
    expect([profile.display_name, profile.bio]).toEqual(["Alice", ""]);
  });

  it("reports a save that stored no row, and keeps the values locally", async () => {
    const { client } = setup();
    const empty = {
      ...client,
      from: () => ({ upsert: () => ({ select: async () => ({ data: [], error: null }) }) }),
    };
    const failure: unknown = await saveUserProfile(empty as never, account(), {
      displayName: "Alice",
      avatarUrl: null,
    }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ProfileSaveError);
    expect((failure as ProfileSaveError).message).toBe(PROFILE_NO_ROW);
    expect((failure as ProfileSaveError).fallback?.display_name).toBe("Alice");
  });
});
