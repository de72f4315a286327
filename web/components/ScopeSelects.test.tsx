import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { WtfAccount } from "../app/commands";
import { ScopeSelects } from "./ScopeSelects";

const accounts = [
  {
    accountName: "ANA#1",
    realms: [{ realmName: "Silvermoon", characters: [{ characterName: "Hero" }] }],
  },
] as unknown as WtfAccount[];

const classes = { group: "g", field: "f", label: "l" };
const words = { realmFirst: "Pick an account first", characterFirst: "Any character" };

function draw(props: Partial<Parameters<typeof ScopeSelects>[0]> = {}) {
  const changes = { onAccount: vi.fn(), onRealm: vi.fn(), onCharacter: vi.fn() };
  render(
    <ScopeSelects
      accounts={accounts}
      accountName={null}
      realmName={null}
      character=""
      characters={[{ value: "hero", label: "Hero · Silvermoon" }]}
      words={words}
      classes={classes}
      {...changes}
      {...props}
    />,
  );
  const select = (name: string) => screen.getByRole<HTMLSelectElement>("combobox", { name });
  return {
    changes,
    account: select("Account"),
    realm: select("Realm"),
    character: select("Character"),
  };
}

describe("the account, realm and character selects", () => {
  it.each<[string, Partial<Parameters<typeof ScopeSelects>[0]>, string[], boolean[]]>([
    [
      "nothing chosen",
      {},
      ["All accounts", "Pick an account first", "Any character"],
      [false, true, true],
    ],
    [
      "characters open before a realm",
      { characterWithoutRealm: true },
      ["All accounts", "Pick an account first", "Any character"],
      [false, true, false],
    ],
    [
      "an account and its realm",
      { accountName: "ANA#1", realmName: "Silvermoon" },
      ["All accounts", "All realms", "All characters"],
      [false, false, false],
    ],
    [
      "a pending step",
      { accountName: "ANA#1", pending: true },
      ["All accounts", "All realms", "Any character"],
      [true, true, true],
    ],
    [
      "no accounts, with words for it",
      { accounts: [], words: { ...words, noAccounts: "No accounts found" } },
      ["No accounts found", "Pick an account first", "Any character"],
      [true, true, true],
    ],
  ])("%s", (_name, props, firsts, disabled) => {
    const drawn = draw(props);
    const selects = [drawn.account, drawn.realm, drawn.character];
    expect(selects.map((s) => s.options[0]?.textContent)).toEqual(firsts);
    expect(selects.map((s) => s.disabled)).toEqual(disabled);
  });

  it("hands each choice on, '' as none", () => {
    const { changes, account, realm, character } = draw({
      accountName: "ANA#1",
      realmName: "Silvermoon",
    });
    fireEvent.change(account, { target: { value: "" } });
    fireEvent.change(realm, { target: { value: "" } });
    fireEvent.change(character, { target: { value: "hero" } });
    expect(changes.onAccount).toHaveBeenCalledWith(null);
    expect(changes.onRealm).toHaveBeenCalledWith("ANA#1", null);
    expect(changes.onCharacter).toHaveBeenCalledWith("hero");
  });
});
