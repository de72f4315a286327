import { fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell } from "../../app/testing/fakeShell";
import { renderPage } from "../../app/testing/pages";
import type { CloseWowGateState } from "../../hooks/useCloseWowGate";
import { addon, analysis, conflict, file } from "./fixtures";
import { defaultSelection } from "./importModel";
import { ReviewStep } from "./ReviewStep";
import { editModeLayoutText } from "./RunStep";

const gate: CloseWowGateState = {
  blocked: false,
  isRunning: false,
  clients: [],
  rechecking: false,
  answered: false,
  recheck: () => {},
  insist: () => {},
};

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => shell?.remove());

/**
 * A package of 8 files: 2 in AddOn folders, 3 AddOn settings and 3 game settings files, of each
 * kind one conflicting, one new and (but the AddOns) one identical.
 */
const mixed = analysis(
  {
    addons: [addon("Fresh", { status: "missing" }), addon("Known")],
    savedVariables: [
      file("Details.lua", "conflict"),
      file("Plater.lua", "new"),
      file("Bagnon.lua", "unchanged"),
    ],
    conflicts: [
      conflict("Interface/AddOns/Known/Known.toc"),
      conflict("WTF/Account/A/SavedVariables/Details.lua"),
      conflict("WTF/Config.wtf"),
    ],
    identicalFiles: 2,
    newFiles: 3,
  },
  6,
);
mixed.validation.fileCount = 8;

function openDetails(resolution: "skip" | "overwrite") {
  shell = installFakeShell({ list_running_wow_clients: () => [] });
  renderPage(
    <ReviewStep
      analysis={mixed}
      selection={defaultSelection()}
      resolution={resolution}
      gate={gate}
    />,
  );
  fireEvent.click(screen.getByRole("button", { name: "Show details" }));
}

const rowsOf = (list: string) =>
  within(screen.getByRole("list", { name: list }))
    .getAllByRole("listitem")
    .map((item) => item.textContent);

describe("the review's details", () => {
  it("with Keep mine, says yours stays for each conflict and names what the import adds", () => {
    openDetails("skip");
    expect(rowsOf("Files you already have")).toEqual([
      "Interface/AddOns/Known/Known.tocModifiedYours stays",
      "WTF/Account/A/SavedVariables/Details.luaModifiedYours stays",
      "WTF/Config.wtfModifiedYours stays",
    ]);
    expect(rowsOf("New files this import writes")).toEqual([
      "Interface/AddOns/FreshNew",
      "WTF/Account/A/SavedVariables/Plater.luaNew",
      "1 new game settings fileNew",
    ]);
    // The tabs count the same things: the AddOn settings tab names its one new file.
    // What the rows say of the files already here is what Keep mine does with them.
    expect(screen.queryByText(/you already have, replaced/)).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: /AddOn settings/ }));
    expect(rowsOf("New files this import writes")).toEqual([
      "WTF/Account/A/SavedVariables/Plater.luaNew",
    ]);
  });

  it("with Use the package's, the conflicts are replaced and the new files listed all the same", () => {
    openDetails("overwrite");
    expect(screen.queryByText("Yours stays")).toBeNull();
    expect(rowsOf("New files this import writes")).toHaveLength(3);
  });
});

describe("the Edit Mode layout an import brought", () => {
  const hero = { accountName: "A", realmName: "Silvermoon", characterName: "Hero" };
  it.each([
    ["onto one character", hero, /already selected for this character/],
    ["onto no single character", null, /^[^]*To use it on a character, open Edit Mode there/],
  ])("%s", (_name, target, text) => {
    const line = editModeLayoutText("Raid", target);
    expect(line).toMatch(text);
    if (target === null) expect(line).not.toMatch(/already selected/);
  });
});
