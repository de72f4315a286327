import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { useRovingRows } from "./rovingFocus";

/** 100 rows of which ten are drawn, from `from`; revealing a row draws the ten from it. */
function Rows() {
  const [from, setFrom] = useState(0);
  const { list } = useRovingRows<HTMLUListElement>(100, (_list, row) => setFrom(Math.min(row, 90)));
  return (
    <>
      <button onClick={() => setFrom(0)}>Scroll to the top</button>
      <ul aria-label="Rows" {...list}>
        {Array.from({ length: 10 }, (_, i) => from + i).map((row) => (
          <li key={row}>
            <input type="checkbox" aria-label={`Row ${row}`} data-row={row} />
          </li>
        ))}
      </ul>
    </>
  );
}

const row = (n: number) => screen.getByRole("checkbox", { name: `Row ${n}` });
const stops = () =>
  screen
    .getAllByRole("checkbox")
    .filter((c) => c.tabIndex === 0)
    .map((c) => c.ariaLabel);

describe("useRovingRows", () => {
  it("keeps one Tab stop and moves between rows, drawn or not", () => {
    render(<Rows />);
    expect(stops()).toEqual(["Row 0"]);
    row(0).focus();
    fireEvent.keyDown(row(0), { key: "ArrowDown" });
    expect(document.activeElement).toBe(row(1));
    expect(stops()).toEqual(["Row 1"]);
    // The last row is not drawn: it is revealed, then focused once drawn.
    fireEvent.keyDown(row(1), { key: "End" });
    expect(document.activeElement).toBe(row(99));
    expect(stops()).toEqual(["Row 99"]);
    fireEvent.keyDown(row(99), { key: "ArrowUp" });
    expect(document.activeElement).toBe(row(98));
    fireEvent.keyDown(row(98), { key: "Home" });
    expect(document.activeElement).toBe(row(0));
  });

  it("gives the stop to the first drawn row while the row last reached is not drawn", () => {
    render(<Rows />);
    row(0).focus();
    fireEvent.keyDown(row(0), { key: "End" });
    expect(stops()).toEqual(["Row 99"]);
    // Scrolled back to the top with the wheel: row 99 is no longer drawn.
    fireEvent.click(screen.getByRole("button", { name: "Scroll to the top" }));
    expect(stops()).toEqual(["Row 0"]);
    // Reached again, it keeps the stop.
    fireEvent.keyDown(row(0), { key: "End" });
    expect(stops()).toEqual(["Row 99"]);
  });
});
