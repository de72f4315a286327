/** The clone wrappers: their checks before sending, the answers they accept, the messages they give. */
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, reject } from "../testing/fakeShell";
import {
  CLONE_ONLY,
  cloneCommands,
  isSameAccount,
  isSameCharacter,
  type CharacterCloneRequest,
} from ".";

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => shell?.remove());

const golden = (name: string): unknown =>
  JSON.parse(
    readFileSync(join(__dirname, `../../../src/commands/golden/${name}.json`), "utf8"),
  ) as unknown;

const ana = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" };
const twink = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Twink" };
const request: CharacterCloneRequest = {
  source: ana,
  target: twink,
  includeAccountSettings: true,
  excludedCategories: [],
};

type Wrapper = keyof typeof cloneCommands;
const call: Record<Wrapper, () => Promise<unknown>> = {
  planCharacterClone: () => cloneCommands.planCharacterClone("/wow", request),
  startCharacterClone: () => cloneCommands.startCharacterClone("/wow", request),
  listCharacterCloneJobs: () => cloneCommands.listCharacterCloneJobs("/wow"),
  cancelCharacterCloneJob: () => cloneCommands.cancelCharacterCloneJob("clone-1-1"),
};
const command: Record<Wrapper, string> = {
  planCharacterClone: "plan_character_clone",
  startCharacterClone: "start_character_clone",
  listCharacterCloneJobs: "list_character_clone_jobs",
  cancelCharacterCloneJob: "cancel_character_clone_job",
};

describe("clone wrappers", () => {
  it.each(Object.keys(call) as Wrapper[])(
    "%s fails outside the desktop application before anything is sent",
    async (wrapper) => {
      await expect(call[wrapper]()).rejects.toThrow(CLONE_ONLY);
    },
  );

  const blank = { accountName: " ", realmName: "Silvermoon", characterName: "Hero" };
  it.each<[string, () => Promise<unknown>, string]>([
    [
      "a blank path, before the characters",
      () => cloneCommands.planCharacterClone("  ", { source: blank, target: blank }),
      "A WoW installation path is required.",
    ],
    [
      "a source with a blank account, before the target",
      () => cloneCommands.startCharacterClone("/wow", { source: blank, target: blank }),
      "Pick a source character first.",
    ],
    [
      "a target with a blank realm",
      () =>
        cloneCommands.planCharacterClone("/wow", {
          source: ana,
          target: { ...twink, realmName: "\t" },
        }),
      "Pick a target character first.",
    ],
    [
      "the same character in other letter case",
      () =>
        cloneCommands.startCharacterClone("/wow", {
          source: ana,
          target: { accountName: "ana#1", realmName: "SILVERMOON", characterName: "hero" },
        }),
      "The source and the target are the same character.",
    ],
    [
      "a blank list path",
      () => cloneCommands.listCharacterCloneJobs(""),
      "A WoW installation path is required.",
    ],
    [
      "a blank job id",
      () => cloneCommands.cancelCharacterCloneJob("  "),
      "A clone job id is required.",
    ],
  ])("%s fails before anything is sent", async (_name, act, message) => {
    shell = installFakeShell({});
    await expect(act()).rejects.toThrow(message);
    expect(shell.calls).toEqual([]);
  });

  it("sends the game path trimmed and the request as it stands", async () => {
    shell = installFakeShell({ plan_character_clone: () => golden("CharacterClonePlan") });
    await cloneCommands.planCharacterClone(" /wow ", request);
    expect(shell.calls).toEqual([
      { cmd: "plan_character_clone", args: { gamePath: "/wow", request } },
    ]);
  });

  it("accepts a plan without its list of categories", async () => {
    const { availableCategories: _dropped, ...plan } = golden("CharacterClonePlan") as Record<
      string,
      unknown
    >;
    shell = installFakeShell({ plan_character_clone: () => plan });
    await expect(cloneCommands.planCharacterClone("/wow", request)).resolves.not.toHaveProperty(
      "availableCategories",
    );
  });

  it.each<[Wrapper, unknown, string]>([
    [
      "planCharacterClone",
      { characterFiles: "1" },
      "The clone planner returned an invalid response.",
    ],
    ["startCharacterClone", [], "The clone command returned an invalid response."],
    [
      "listCharacterCloneJobs",
      [golden("CharacterCloneJob.running"), { jobId: "clone-2" }],
      "The clone job list returned an invalid response.",
    ],
    ["cancelCharacterCloneJob", null, "The clone command returned an invalid response."],
  ])("%s refuses an answer of another shape", async (wrapper, answer, message) => {
    shell = installFakeShell({ [command[wrapper]]: () => answer });
    await expect(call[wrapper]()).rejects.toThrow(message);
  });

  it.each<[Wrapper, string]>([
    ["planCharacterClone", "Planning the clone failed with an unknown error."],
    ["startCharacterClone", "Starting the clone failed with an unknown error."],
    ["listCharacterCloneJobs", "Listing clone jobs failed with an unknown error."],
    ["cancelCharacterCloneJob", "Stopping the clone failed with an unknown error."],
  ])("%s gives its fallback for a failure without a text", async (wrapper, fallback) => {
    shell = installFakeShell({ [command[wrapper]]: () => reject({ cloneFailed: 7 }) });
    await expect(call[wrapper]()).rejects.toThrow(fallback);
  });

  it("a refused start reads the native text alone, without its kind", async () => {
    const text = "A clone onto ANA#1 is already running (Hero → Alt). Wait for it to finish.";
    shell = installFakeShell({ start_character_clone: () => reject({ invalidRequest: text }) });
    const failure = await cloneCommands.startCharacterClone("/wow", request).catch((e: Error) => e);
    expect((failure as Error).message).toBe(text);
  });
});

describe("character comparisons", () => {
  it.each<[string, typeof ana, typeof ana, boolean, boolean]>([
    // name, a, b, same character, same account
    ["identical", ana, { ...ana }, true, true],
    [
      "another letter case",
      ana,
      { accountName: "ana#1", realmName: "silvermoon", characterName: "HERO" },
      true,
      true,
    ],
    ["another character on the account", ana, twink, false, true],
    ["the same name on another realm", ana, { ...ana, realmName: "Argent Dawn" }, false, true],
    ["another account", ana, { ...ana, accountName: "BOB#2" }, false, false],
  ])("%s", (_name, a, b, character, account) => {
    expect(isSameCharacter(a, b)).toBe(character);
    expect(isSameAccount(a, b)).toBe(account);
  });
});
