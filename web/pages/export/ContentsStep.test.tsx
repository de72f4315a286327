import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installedAddon } from "../../app/testing/pages";
import { layOutRows } from "../../app/testing/windowedLayout";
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

describe("the keyboard in a windowed list", () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  /** The step with 400 AddOns, its list laid out 264 px tall in rows of 40, drawn windowed. */
  async function windowed() {
    render(<ContentsStep {...props(400)} />);
    const list = screen.getByRole("list", { name: "AddOns" });
    layOutRows(list, { height: 264, row: 40 });
    // Measured, it draws the rows in its box and room below for the others.
    await waitFor(() => expect(list.querySelector("li[aria-hidden]")).not.toBeNull());
    return list;
  }
  const row = (n: number) =>
    screen.getByRole("checkbox", { name: new RegExp(`AddOn${String(n).padStart(3, "0")}`) });
  const scrollTo = (list: HTMLElement, top: number) => {
    list.scrollTop = top;
    fireEvent.scroll(list);
  };

  it("keeps a focused row drawn and focused when the wheel scrolls it far away", async () => {
    const list = await windowed();
    const focused = row(3);
    focused.focus();
    scrollTo(list, 300 * 40);
    expect(screen.getByRole("checkbox", { name: /AddOn300/ })).toBeTruthy();
    expect(focused.isConnected).toBe(true);
    expect(document.activeElement).toBe(focused);
    // The arrow keys go on from it.
    fireEvent.keyDown(focused, { key: "ArrowDown" });
    expect(document.activeElement).toBe(row(4));
  });

  it("brings Tab back to the row last reached after the list is scrolled away from it", async () => {
    const user = userEvent.setup();
    const list = await windowed();
    row(7).focus();
    screen.getByRole("searchbox", { name: "Search AddOns" }).focus();
    scrollTo(list, 300 * 40);
    await user.tab();
    for (let i = 0; i < 4 && !list.contains(document.activeElement); i++) await user.tab();
    expect(document.activeElement).toBe(row(7));
    // Back up to the top, the row last reached is still the list's one stop.
    scrollTo(list, 0);
    const stops = [...list.querySelectorAll("input")].filter((c) => c.tabIndex === 0);
    expect(stops).toEqual([row(7)]);
  });
});
