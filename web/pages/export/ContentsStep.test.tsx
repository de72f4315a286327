import { render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installedAddon } from "../../app/testing/pages";
import { ContentsStep, FIRST_ROWS, type ContentsProps } from "./ContentsStep";
import { ALL_SCOPE, groupAddons } from "./exportModel";

const ignore = () => {};

function props(addons: number): ContentsProps {
  const addonGroups = groupAddons(
    Array.from({ length: addons }, (_, i) => installedAddon(`AddOn${String(i).padStart(3, "0")}`)),
  );
  return {
    addonGroups,
    folders: new Set(addonGroups.map((g) => g.primary.directoryName)),
    onToggleGroup: ignore,
    onToggleAllGroups: ignore,
    accounts: [],
    scope: ALL_SCOPE,
    onScope: ignore,
    scopeCount: { selected: 0, total: 0 },
    globalCount: 0,
    globalBytes: 0,
    includeShared: true,
    onIncludeShared: ignore,
    settings: [],
    files: new Set(),
    onToggleSettingsGroup: ignore,
    onToggleAllSettings: ignore,
    includeSettings: true,
    onIncludeSettings: ignore,
    categories: [],
    onCategories: ignore,
  };
}

describe("the contents step", () => {
  it("draws the first AddOns with the step and the others right after, counting them all", async () => {
    const total = FIRST_ROWS + 7;
    render(<ContentsStep {...props(total)} />);
    const rows = () => screen.getByRole("list", { name: "AddOns" }).querySelectorAll("li").length;
    expect(rows()).toBe(FIRST_ROWS);
    expect(screen.getByText(`${total}/${total}`)).toBeTruthy();
    await waitFor(() => expect(rows()).toBe(total));
    expect(screen.getByText(`AddOn${String(total - 1).padStart(3, "0")}`)).toBeTruthy();
  });

  it("draws a short list whole at once", () => {
    render(<ContentsStep {...props(3)} />);
    expect(screen.getByRole("list", { name: "AddOns" }).querySelectorAll("li").length).toBe(3);
  });
});
