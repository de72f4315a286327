import { describe, expect, it } from "vitest";
import { memoryLibraryStore, savedProfile, storedLibrary } from "../testing/library";
import {
  emptyProfileDetails,
  newSavedProfile,
  normalizeSavedProfile,
  parseSavedProfiles,
  readSavedProfiles,
  recordProfileExport,
  removeSavedProfile,
  saveSavedProfile,
  type ProfileExportRecord,
} from "./profile";

const id = (n: number) => `50000000-0000-4000-8000-${String(n).padStart(12, "0")}`;

describe("normalising a library record", () => {
  it.each<[string, Parameters<typeof savedProfile>[0], Partial<ReturnType<typeof savedProfile>>]>([
    [
      "texts are trimmed",
      { id: id(1), name: "  Raid  ", version: " 1.2.0 ", summary: " s ", changelog: " c " },
      { name: "Raid", version: "1.2.0", summary: "s", changelog: "c" },
    ],
    [
      "tags: trimmed, no empty ones, repeats ignoring case dropped keeping the first, at most 6",
      {
        id: id(1),
        tags: [" Raid ", "", "raid", "PvP", "M+", "Healer", "Tank", "Minimal", "Extra"],
      },
      { tags: ["Raid", "PvP", "M+", "Healer", "Tank", "Minimal"] },
    ],
    [
      "highlights: trimmed, cut to 60, no empty ones, at most 8",
      { id: id(1), highlights: ["  a  ", " ", "x".repeat(70), "3", "4", "5", "6", "7", "8", "9"] },
      { highlights: ["a", "x".repeat(60), "3", "4", "5", "6", "7", "8"] },
    ],
    [
      "pictures: blank and repeated paths dropped, the order kept",
      { id: id(1), screenshotPaths: ["C:/b.png", " ", "C:/a.png", "C:/b.png"] },
      { screenshotPaths: ["C:/b.png", "C:/a.png"] },
    ],
    ["a blank banner is none", { id: id(1), bannerPath: "  " }, { bannerPath: null }],
    [
      "a framing that is no framing is none",
      { id: id(1), coverCrop: { x: 2, y: 0, width: 1, height: 1 } },
      { coverCrop: null },
    ],
  ])("%s", (_name, record, expected) => {
    expect(normalizeSavedProfile(savedProfile(record))).toMatchObject(expected);
  });

  it("keeps at most 10 packages and sorts the content's lists", () => {
    const exports = Array.from({ length: 12 }, (_, i) => ({
      exportPath: `C:/e${i}.ondri`,
      fileName: `e${i}.ondri`,
      version: "1.0.0",
      exportedAtUnix: String(1_700_000_000 + i),
    }));
    const record = normalizeSavedProfile(
      savedProfile({
        id: id(1),
        exports,
        content: {
          gamePath: "C:/wow/_retail_",
          addonDirectories: ["WeakAuras", "ElvUI"],
          savedVariablePaths: ["WTF/b.lua", "WTF/a.lua"],
          includeSettings: false,
          scope: { accountName: null, realmName: null, characterName: null },
          capturedAt: "2025-01-01T00:00:00.000Z",
        },
      }),
    );
    expect(record.exports.map((e) => e.fileName)).toEqual(
      exports.slice(0, 10).map((e) => e.fileName),
    );
    expect(record.content!.addonDirectories).toEqual(["ElvUI", "WeakAuras"]);
    expect(record.content!.savedVariablePaths).toEqual(["WTF/a.lua", "WTF/b.lua"]);
  });

  it("makes a new UI at 1.0.0, created and changed at once, without packages", () => {
    const now = new Date("2025-05-01T10:00:00.000Z");
    const made = newSavedProfile({ ...emptyProfileDetails(), name: " New " }, null, id(9), now);
    expect(made).toMatchObject({
      id: id(9),
      name: "New",
      version: "1.0.0",
      exports: [],
      createdAt: now.toISOString(),
      updatedAt: now.toISOString(),
    });
  });
});

describe("reading the stored library", () => {
  it.each<[string, unknown]>([
    ["an id that is empty", { id: "" }],
    ["a name that is not text", { name: 5 }],
    ["tags that are not texts", { tags: [1] }],
    ["a banner that is a number", { bannerPath: 3 }],
    ["an invalid framing", { coverCrop: { x: 0 } }],
    ["highlights that are no list", { highlights: "x" }],
    ["an export without its time", { exports: [{ exportPath: "a", fileName: "a", version: "1" }] }],
    [
      "content without its flag",
      {
        content: {
          gamePath: "",
          addonDirectories: [],
          savedVariablePaths: [],
          capturedAt: "",
          scope: {},
        },
      },
    ],
  ])("leaves out a record with %s", (_name, broken) => {
    const good = savedProfile({ id: id(1) });
    const bad = { ...savedProfile({ id: id(2) }), ...(broken as object) };
    expect(parseSavedProfiles(storedLibrary([good, bad])).map((p) => p.id)).toEqual([id(1)]);
  });

  it("accepts a record without the members added later", () => {
    const {
      highlights: _h,
      bannerPath: _b,
      coverCrop: _c,
      bannerCrop: _d,
      ...older
    } = savedProfile({
      id: id(1),
    });
    expect(parseSavedProfiles(storedLibrary([older]))[0]).toMatchObject({
      highlights: [],
      bannerPath: null,
      coverCrop: null,
    });
  });

  it("orders by the last change, newest first, comparing instants", () => {
    const list = parseSavedProfiles(
      storedLibrary([
        savedProfile({ id: id(1), updatedAt: "2025-01-01T10:00:00.000Z" }),
        savedProfile({ id: id(2), updatedAt: "2025-01-01T11:30:00+01:00" }),
        savedProfile({ id: id(3), updatedAt: "2025-01-01T10:00:00.500Z" }),
      ]),
    );
    expect(list.map((p) => p.id)).toEqual([id(2), id(3), id(1)]);
  });

  it("reads no key as an empty library, and says what went wrong otherwise", async () => {
    expect(await readSavedProfiles(memoryLibraryStore(null))).toEqual([]);
    await expect(readSavedProfiles(memoryLibraryStore({ profiles: "x" }))).rejects.toThrow(
      "Could not read your saved profiles. The saved profiles file has an unexpected shape.",
    );
    const failing = memoryLibraryStore(null);
    failing.failNext = { on: "read", message: "The store file is locked." };
    await expect(readSavedProfiles(failing)).rejects.toThrow(
      "Could not read your saved profiles. The store file is locked.",
    );
  });
});

describe("changing the stored library", () => {
  it("adds up to 200 UIs, refuses the 201st, and still saves changes to any of the 200", async () => {
    const full = Array.from({ length: 200 }, (_, i) => savedProfile({ id: id(i + 1) }));
    const store = memoryLibraryStore(storedLibrary(full));
    await expect(saveSavedProfile(savedProfile({ id: id(999) }), store)).rejects.toThrow(
      "You already have 200 profiles. Delete one before adding another.",
    );
    const list = await saveSavedProfile(savedProfile({ id: id(17), name: "Renamed" }), store);
    expect(list).toHaveLength(200);
    expect(list.find((p) => p.id === id(17))!.name).toBe("Renamed");
  });

  it("needs a name, and says when the store cannot be written", async () => {
    const store = memoryLibraryStore(null);
    await expect(saveSavedProfile(savedProfile({ id: id(1), name: "  " }), store)).rejects.toThrow(
      "A profile needs a name before it can be saved.",
    );
    store.failNext = { on: "write", message: "Disk full." };
    await expect(saveSavedProfile(savedProfile({ id: id(1) }), store)).rejects.toThrow(
      "Could not save your profiles. Disk full.",
    );
    expect(store.value).toBeNull();
  });

  it("removes a UI by its id", async () => {
    const store = memoryLibraryStore(
      storedLibrary([savedProfile({ id: id(1) }), savedProfile({ id: id(2) })]),
    );
    expect((await removeSavedProfile(id(1), store)).map((p) => p.id)).toEqual([id(2)]);
  });

  it("keeps one record per package path, newest first, at most 10, and marks the UI changed", async () => {
    const store = memoryLibraryStore(storedLibrary([savedProfile({ id: id(1) })]));
    const record = (path: string, at: string): ProfileExportRecord => ({
      exportPath: path,
      fileName: path.slice(3),
      version: "1.0.0",
      exportedAtUnix: at,
    });
    const now = new Date("2025-06-01T10:00:00.000Z");
    await recordProfileExport(id(1), record("C:/A.ondri", "1"), store, now);
    await recordProfileExport(id(1), record("C:/b.ondri", "2"), store, now);
    const list = await recordProfileExport(id(1), record("c:/a.ONDRI", "3"), store, now);
    expect(list[0]!.exports.map((e) => e.exportedAtUnix)).toEqual(["3", "2"]);
    expect(list[0]!.updatedAt).toBe(now.toISOString());
    for (let i = 0; i < 12; i += 1)
      await recordProfileExport(id(1), record(`C:/${i}`, `${i}`), store, now);
    expect((await readSavedProfiles(store))[0]!.exports).toHaveLength(10);

    const writes = store.writes;
    expect(await recordProfileExport(id(5), record("C:/x", "9"), store, now)).toHaveLength(1);
    expect(store.writes).toBe(writes);
  });
});
