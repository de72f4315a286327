import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installedAddon } from "../../app/testing/pages";
import { layOutRows } from "../../app/testing/windowedLayout";
import { groupAddons } from "../export/exportModel";
import { AddonsStep, type AddonsStepProps } from "./SelectionSteps";

const ignore = () => {};

function props(addons: number): AddonsStepProps {
  const groups = groupAddons(
    Array.from({ length: addons }, (_, i) => installedAddon(`AddOn${String(i).padStart(3, "0")}`)),
  );
  return {
    accounts: [],
    character: null,
    onCharacter: ignore,
    characterHint: "",
    characterMissing: false,
    packageWarning: null,
    enabled: { kind: "noCharacter" },
    onTickOnly: ignore,
    groups,
    identities: {},
    icons: {},
    selected: new Set(),
    onToggle: ignore,
    scanning: false,
    onScanAgain: ignore,
  };
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("the AddOns list", () => {
  it("keeps a focused row drawn and focused when the wheel scrolls it far away", async () => {
    render(<AddonsStep {...props(400)} />);
    const list = screen.getByRole("group", { name: "AddOns" });
    // One section: its heading 20 px above its rows, each 40 px tall, in a box 460 px tall.
    layOutRows(list, { height: 460, row: 40, heading: 20 });
    await waitFor(() => expect(list.querySelector("ul")!.style.paddingBottom).not.toBe(""));
    const row = (n: number) =>
      list.querySelector<HTMLInputElement>(
        `input[aria-label="AddOn${String(n).padStart(3, "0")}"]`,
      );
    const focused = row(3)!;
    focused.focus();
    list.scrollTop = 300 * 40;
    fireEvent.scroll(list);
    expect(row(300)).not.toBeNull();
    expect(focused.isConnected).toBe(true);
    expect(document.activeElement).toBe(focused);
    // Once the keyboard has gone elsewhere, the row is drawn only in view again.
    screen.getByRole("searchbox", { name: "Search AddOns" }).focus();
    await waitFor(() => expect(row(3)).toBeNull());
  });
});
