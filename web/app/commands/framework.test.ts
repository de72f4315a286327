/** The run-time CurseForge key and the sign-in window's host check, through a fake shell. */
import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, reject } from "../testing/fakeShell";
import { openBlizzardSignin, readCurseForgeApiKey, resetCurseForgeApiKey } from ".";

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => {
  shell?.remove();
  shell = null;
  resetCurseForgeApiKey();
});

describe("the CurseForge key of this machine", () => {
  it.each<[string, () => unknown, string | null]>([
    ["a key, trimmed", () => "  cf-key \n", "cf-key"],
    ["no key set", () => null, null],
    ["a blank key", () => "   ", null],
    ["an answer of another kind", () => 42, null],
    ["a refusal", () => reject("Command app.curseforge_api_key not allowed by ACL"), null],
  ])("%s", async (_name, answer, expected) => {
    shell = installFakeShell({ "app.curseforge_api_key": answer });
    await expect(readCurseForgeApiKey()).resolves.toBe(expected);
  });

  it("is asked for once per run", async () => {
    shell = installFakeShell({ "app.curseforge_api_key": () => "cf-key" });
    await Promise.all([readCurseForgeApiKey(), readCurseForgeApiKey()]);
    await readCurseForgeApiKey();
    expect(shell.calls.map((c) => c.cmd)).toEqual(["app.curseforge_api_key"]);
  });

  it("is absent in an ordinary browser", async () => {
    await expect(readCurseForgeApiKey()).resolves.toBeNull();
  });
});

describe("the Battle.net sign-in window", () => {
  it.each([
    "http://oauth.battle.net/authorize",
    "https://oauth.battle.net.example.com/authorize",
    "https://evil.example/https://oauth.battle.net/",
  ])("refuses %s before sending anything", async (address) => {
    shell = installFakeShell({ open_blizzard_signin: () => null });
    await expect(openBlizzardSignin(address)).rejects.toThrow(
      "The Battle.net sign-in URL must point at https://oauth.battle.net/.",
    );
    expect(shell.calls).toEqual([]);
  });

  it("opens an address on the sign-in host", async () => {
    shell = installFakeShell({ open_blizzard_signin: () => null });
    await openBlizzardSignin("https://oauth.battle.net/authorize?state=1");
    expect(shell.calls).toEqual([
      { cmd: "open_blizzard_signin", args: { url: "https://oauth.battle.net/authorize?state=1" } },
    ]);
  });
});
