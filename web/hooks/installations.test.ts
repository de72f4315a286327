import { afterEach, describe, expect, it } from "vitest";
import { installationPlace } from "../app/format/gameVersions";
import { installFakeShell } from "../app/testing/fakeShell";
import { detectWowInstallations } from "../app/commands";
import { installationLabel, loadInstallationState } from "./installations";

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => shell?.remove());

describe("detected installations", () => {
  it("refuses a flavour the core does not name", async () => {
    shell = installFakeShell({
      detect_wow_installations: () => [
        { gamePath: "/wow/_retail_", version: "11.1", type: "beta" },
      ],
    });
    await expect(detectWowInstallations()).rejects.toThrow(
      "The WoW detection command returned an invalid response.",
    );
  });
});

describe("saved installation state", () => {
  it("refuses a stored value of the wrong shape", async () => {
    shell = installFakeShell({ "store.get": () => ({ installations: "retail" }) });
    await expect(loadInstallationState()).rejects.toThrow(
      "Could not load saved WoW installations. Saved WoW installation data is invalid. Run detection again after resetting the app store.",
    );
  });

  it("reads nothing stored as the empty state", async () => {
    shell = installFakeShell({ "store.get": () => null });
    await expect(loadInstallationState()).resolves.toMatchObject({
      installations: [],
      selectedGamePath: null,
    });
    expect(shell.calls).toEqual([
      { cmd: "store.get", args: { path: "ondri-settings.json", key: "wowInstallationState" } },
    ]);
  });
});

describe("naming an installation", () => {
  const home = "/home/p";
  const game = "drive_c/Program Files (x86)/World of Warcraft/_retail_";
  it.each([
    [`${home}/.wine/${game}`, "Wine prefix .wine"],
    [`${home}/.wine-wow/${game}`, "Wine prefix .wine-wow"],
    [`${home}/Games/world-of-warcraft/${game}`, "Lutris world-of-warcraft"],
    [`/mnt/lutris/prefixes/wow/${game}`, "Lutris wow"],
    [`${home}/.local/share/Steam/steamapps/compatdata/2861060/pfx/${game}`, "Steam prefix 2861060"],
    [`${home}/.local/share/bottles/bottles/Battle/${game}`, "Bottles Battle"],
    ["/games/World of Warcraft/_retail_", null],
  ])("%s lives in %j", (gamePath, place) => {
    expect(installationPlace(gamePath)).toBe(place);
  });

  const retail = (gamePath: string) => ({ gamePath, version: "11.1", type: "retail" as const });
  it("tells two of a kind apart by their prefixes, else by the folder where their paths part", () => {
    const wine = retail(`${home}/.wine/${game}`);
    const lutris = retail(`${home}/Games/wow/${game}`);
    const native = retail("/games/World of Warcraft/_retail_");
    const classic = {
      ...native,
      gamePath: "/games/World of Warcraft/_classic_",
      type: "classic" as const,
    };
    const all = [wine, lutris, native, classic];
    expect(all.map((i) => installationLabel(i.gamePath, all))).toEqual([
      "Retail · Wine prefix .wine",
      "Retail · Lutris wow",
      "Retail · games",
      "Classic",
    ]);
  });
});
