import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ActionMenu } from "./ActionMenu";

afterEach(cleanup);

function menu() {
  const edit = vi.fn();
  render(
    <>
      <ActionMenu
        label="Actions for Raid Frames"
        actions={[
          { label: "Edit", onSelect: edit },
          null,
          false,
          { label: "Delete", onSelect: vi.fn() },
        ]}
      />
      <button type="button">elsewhere</button>
    </>,
  );
  const trigger = screen.getByRole("button", { name: "Actions for Raid Frames" });
  return { edit, trigger };
}

describe("a row's action menu", () => {
  it("lists only the given actions, runs the chosen one and closes", () => {
    const { edit, trigger } = menu();
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(trigger);
    expect(trigger.getAttribute("aria-expanded")).toBe("true");
    expect(screen.getAllByRole("menuitem").map((i) => i.textContent)).toEqual(["Edit", "Delete"]);
    expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Edit" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Edit" }));
    expect(edit).toHaveBeenCalledOnce();
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("moves with the arrow keys, wrapping, and closes on Escape with the focus back", () => {
    const { trigger } = menu();
    fireEvent.click(trigger);
    const list = screen.getByRole("menu");
    fireEvent.keyDown(list, { key: "ArrowUp" });
    expect(document.activeElement?.textContent).toBe("Delete");
    fireEvent.keyDown(list, { key: "ArrowDown" });
    expect(document.activeElement?.textContent).toBe("Edit");
    fireEvent.keyDown(list, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it("closes when the pointer goes down outside it", () => {
    const { trigger } = menu();
    fireEvent.click(trigger);
    fireEvent.pointerDown(screen.getByRole("button", { name: "elsewhere" }));
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
