import { describe, expect, it } from "vitest";
import {
  backupScopeForSelection,
  backupScopeFromCovers,
  backupScopeLabel,
  describeBackupContents,
  describeIncludePath,
} from "./scopeLabels";

describe("backup scope labels", () => {
  it.each([
    [["character", "ANA#1", "Silvermoon", "Hero"], "Hero"],
    [["character", "ANA#1", "Silvermoon", null], "Character"],
    [["realm", "ANA#1", "Silvermoon", null], "Silvermoon"],
    [["realm", "ANA#1", " ", null], "Realm"],
    [["account", "ANA#1", null, null], "ANA#1"],
    [["account", null, null, null], "Account"],
    [["wtf", null, null, null], "WTF folder"],
    [["full", "ANA#1", null, null], "All accounts"],
    [["anything", null, null, null], "All accounts"],
  ] as const)("%j reads %s", ([scope, account, realm, character], label) => {
    expect(backupScopeLabel(scope, account, realm, character)).toBe(label);
  });

  it.each([
    [[null, null, null], "full"],
    [["ANA#1", null, null], "account"],
    [["ANA#1", "Silvermoon", null], "realm"],
    [["ANA#1", "Silvermoon", "Hero"], "character"],
  ] as const)("the selection %j backs up %s", ([account, realm, character], scope) => {
    expect(backupScopeForSelection(account, realm, character)).toBe(scope);
  });
});

describe("what a restore point covers", () => {
  it.each([
    ["WTF", "All settings"],
    ["WTF/Account", "All settings"],
    ["WTF/Account/ANA#1", "Account ANA#1"],
    ["WTF\\Account\\ANA#1\\Silvermoon", "Silvermoon on ANA#1"],
    ["WTF/Account/ANA#1/Silvermoon/Hero", "Hero of Silvermoon"],
    ["WTF/Account/ANA#1/SavedVariables", "Account ANA#1"],
  ])("the include path %s reads %s", (path, label) => {
    expect(describeIncludePath(path)).toBe(label);
  });

  it.each([
    [[], "Contents unknown"],
    [["WTF"], "All settings"],
    [["WTF/Account/ANA#1", "Interface"], "Account ANA#1 + AddOns"],
    [["interface"], "AddOns"],
    [
      ["wtf/Account/ANA#1/Silvermoon/Hero", "WTF/Account/BOB#2"],
      "Hero of Silvermoon, Account BOB#2",
    ],
    [["Fonts", "Cache"], "Fonts, Cache"],
    // An import's restore point saves files of many folders: named once each, the rest counted.
    [
      [
        "WTF/Account/A/SavedVariables",
        "WTF/Account/A/R/Hero",
        "WTF/Account/A/R/Hero/SavedVariables",
        "WTF/Account/A/R/Alt",
        "WTF/Account/A/R/Twink",
        "WTF/Account/A/R/Bank",
      ],
      "Account A, Hero of R and 3 more",
    ],
    [["WTF/Account/A/R/Hero", "WTF/Account/A/R/Hero/SavedVariables"], "Hero of R"],
  ])("the includes %j read %s", (includes, text) => {
    expect(describeBackupContents(includes)).toBe(text);
  });

  it.each([
    [["WTF/Account/A/R/C"], "character"],
    [["WTF/Account/A/R", "WTF/Account/B"], "realm"],
    [["WTF/Account/A"], "account"],
    [["WTF", "Interface"], "full"],
    [["WTF"], "wtf"],
    [["Interface"], "full"],
    [[], "full"],
  ])("the covers %j are scope %s", (covers, scope) => {
    expect(backupScopeFromCovers(covers)).toBe(scope);
  });
});
