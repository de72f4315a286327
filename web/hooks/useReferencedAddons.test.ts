/** AddOns named by packages and restore points: lookup limits, matching, versions and counts. */
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetCurseForgeApiKey, type SharedAddonReference } from "../app/commands";
import { installFakeShell } from "../app/testing/fakeShell";
import { project } from "../app/addons/catalogTestData";
import { resetCurseForgeCatalog } from "../app/addons/curseForgeClient";
import {
  compareReferencedAddons,
  lookupReferencedAddons,
  readLookupCache,
  referenceProjectId,
  referencedAddonCounts,
  versionsEqual,
} from "./useReferencedAddons";

let shell: ReturnType<typeof installFakeShell> | null = null;
beforeEach(() => {
  resetCurseForgeCatalog();
  resetCurseForgeApiKey();
});
afterEach(() => {
  shell?.remove();
  shell = null;
});

const reference = (
  folder: string,
  more: Partial<SharedAddonReference> = {},
): SharedAddonReference => ({
  folder,
  name: folder,
  provider: "curseforge",
  projectId: "",
  version: "",
  ...more,
});

describe("version equality", () => {
  it.each<[string | null, string | null, boolean]>([
    ["v1.2.0", "1.2.0 ", true],
    ["V1.2.0", "1.2.0", true],
    ["1.2", "1.2.0", false],
    ["", "9.9", true],
    ["1.0", null, true],
    ["  ", "1.0", true],
    ["Release-A", "release-a", true],
    ["vNext", "Next", false], // a 'v' counts as a prefix only before a digit
    ["v", "", true],
  ])("%j and %j: %s", (a, b, equal) => expect(versionsEqual(a, b)).toBe(equal));
});

describe("a reference's project id", () => {
  it.each<[string, number | null]>([
    ["61284", 61284],
    [" 42 ", 42],
    ["0", null],
    ["", null],
    ["-3", null],
    ["1.5", null],
    ["9007199254740992", null],
    ["abc", null],
  ])("%j → %j", (text, id) => expect(referenceProjectId(text)).toBe(id));
});

describe("comparing with the installed AddOns", () => {
  const installed = [
    { directoryName: "Details", version: "#Details.20240905" },
    { directoryName: "WeakAuras", version: "5.17.0" },
    { directoryName: "BagnonRenamed", version: "10.2.27" },
    { directoryName: "NoVersion", version: null },
  ];
  const identities = {
    bagnonrenamed: {
      directoryName: "BagnonRenamed",
      projectId: 1592,
      name: "Bagnon",
      websiteUrl: null,
      iconUrl: null,
    },
  };
  it.each<[string, SharedAddonReference, string, string | null]>([
    ["same folder, no version named", reference("details"), "installed", "Details"],
    [
      "same folder, same version",
      reference("WeakAuras", { version: "v5.17.0" }),
      "installed",
      "WeakAuras",
    ],
    [
      "same folder, other version",
      reference("WeakAuras", { version: "5.16.0" }),
      "differentVersion",
      "WeakAuras",
    ],
    [
      "another folder of the same project",
      reference("Bagnon", { projectId: "1592" }),
      "installed",
      "BagnonRenamed",
    ],
    [
      "a project id of zero matches by folder only",
      reference("Bagnon", { projectId: "0" }),
      "missing",
      null,
    ],
    ["an empty project id matches by folder only", reference("Bagnon"), "missing", null],
    ["nothing of that name", reference("Plater", { version: "1" }), "missing", null],
    [
      "an installed AddOn without a version",
      reference("NoVersion", { version: "2.0" }),
      "installed",
      "NoVersion",
    ],
  ])("%s", (_name, ref, state, folder) => {
    const [entry] = compareReferencedAddons([ref], installed, identities);
    expect(entry!.state).toBe(state);
    expect(entry!.installedFolder).toBe(folder);
  });

  it("counts each state", () => {
    const entries = compareReferencedAddons(
      [
        reference("Details"),
        reference("WeakAuras", { version: "1" }),
        reference("Plater"),
        reference("Bagnon"),
      ],
      installed,
      identities,
    );
    expect(referencedAddonCounts(entries)).toEqual({
      total: 4,
      installed: 1,
      differentVersion: 1,
      missing: 2,
    });
  });
});

describe("looking up referenced AddOns", () => {
  /** A CurseForge that finds every folder by its slug. */
  function curseForge() {
    shell = installFakeShell({
      "app.curseforge_api_key": () => "cf-key",
      search_curseforge_mods: (args) => {
        const slug = args.slug as string | null;
        if (slug === null) return JSON.stringify({ data: [] });
        const id = 5000 + Number(slug.replace(/\D/g, "") || 0);
        return JSON.stringify({ data: [project(id, [[slug]])] });
      },
      fetch_curseforge_mods: (args) =>
        JSON.stringify({ data: (args.modIds as number[]).map((id) => project(id, [])) }),
    });
    return shell;
  }
  const searchedSlugs = () =>
    shell!.calls
      .filter((c) => c.cmd === "search_curseforge_mods" && c.args.slug !== null)
      .map((c) => c.args.slug as string);

  it("searches the 40 shortest folder names of 55 and leaves 15 for the next run", async () => {
    curseForge();
    // Names of growing length, given longest first.
    const refs = Array.from({ length: 55 }, (_, i) => ({
      folder: `f${"x".repeat(i)}${i}`,
    })).reverse();
    const first = await lookupReferencedAddons(refs, {});
    expect(new Set(searchedSlugs())).toEqual(
      new Set(refs.slice(15).map((r) => r.folder.toLowerCase())),
    );
    expect(Object.keys(readLookupCache())).toHaveLength(40);
    expect(Object.values(first).filter((e) => e.projectId !== null)).toHaveLength(40);

    // After a reload of the interface: only the 15 still unresolved are searched.
    shell!.remove();
    resetCurseForgeCatalog();
    resetCurseForgeApiKey();
    curseForge();
    const second = await lookupReferencedAddons(refs, {});
    expect(new Set(searchedSlugs())).toEqual(
      new Set(refs.slice(0, 15).map((r) => r.folder.toLowerCase())),
    );
    expect(Object.values(second).every((e) => e.projectId !== null)).toBe(true);
  });

  it("takes names from the installed identity, the built-in table or the reference itself", async () => {
    shell = installFakeShell({ "app.curseforge_api_key": () => null });
    const result = await lookupReferencedAddons(
      [
        { folder: "ElvUI" },
        { folder: "Mine", name: "  My AddOn " },
        { folder: "Installed" },
        { folder: "" },
      ],
      {
        installed: {
          directoryName: "Installed",
          projectId: 7,
          name: "Installed Name",
          websiteUrl: "https://example.org/i",
          iconUrl: null,
          categories: ["Combat"],
        },
      },
    );
    expect(Object.keys(result)).toEqual(["elvui", "mine", "installed"]);
    expect(result.elvui).toMatchObject({ name: "ElvUI", categories: ["Unit Frames"] });
    expect(result.mine).toMatchObject({ name: "My AddOn", projectId: null });
    expect(result.installed).toMatchObject({
      name: "Installed Name",
      projectId: 7,
      categories: ["Combat"],
    });
  });

  it("keeps only whole positive ids of the stored lookups", () => {
    window.localStorage.setItem(
      "ondri.addon-lookup.v1",
      JSON.stringify({ good: 5, zero: 0, text: "5", frac: 1.5, big: 2 ** 53 }),
    );
    expect(readLookupCache()).toEqual({ good: 5 });
    window.localStorage.setItem("ondri.addon-lookup.v1", "not json");
    expect(readLookupCache()).toEqual({});
  });
});
