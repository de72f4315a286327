import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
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

  it("ticks a row through the handler of the latest render, with that row's group", () => {
    const base = props(3);
    const first = vi.fn();
    const latest = vi.fn();
    const view = render(<ContentsStep {...base} onToggleGroup={first} />);
    const box = () => screen.getByRole("checkbox", { name: /AddOn001/ });
    fireEvent.click(box());
    expect(first).toHaveBeenCalledWith(base.addonGroups[1]);
    view.rerender(<ContentsStep {...base} onToggleGroup={latest} folders={new Set()} />);
    expect(box()).toHaveProperty("checked", false);
    fireEvent.click(box());
    expect(latest).toHaveBeenCalledTimes(1);
    expect(latest).toHaveBeenCalledWith(base.addonGroups[1]);
    expect(first).toHaveBeenCalledTimes(1);
  });
});
