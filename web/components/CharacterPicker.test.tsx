import { describe, expect, it } from "vitest";
import { characterLabels } from "./CharacterPicker";

const account = (accountName: string, realms: [string, string[]][]) => ({
  accountName,
  realms: realms.map(([realmName, names]) => ({
    realmName,
    characters: names.map((characterName) => ({ characterName })),
  })),
});

describe("a character's name in the pickers", () => {
  it("carries the realm, and the account only where two accounts share the name on a realm", () => {
    const labels = characterLabels([
      account("ANA#1", [
        ["Silvermoon", ["Hero", "Twink"]],
        ["Draenor", ["Hero"]],
      ]),
      account("ANA#2", [["Silvermoon", ["hero"]]]),
    ] as never);
    expect([...labels.values()]).toEqual([
      "Hero — Silvermoon (ANA#1)",
      "Twink — Silvermoon",
      "Hero — Draenor",
      "hero — Silvermoon (ANA#2)",
    ]);
  });
});
