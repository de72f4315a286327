import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ROOM_SETTLE_MS, roomOf, useListRoom, useVisibleRows } from "./windowedRows";

const ROW = 58;

/** A list inside a scroller 580 pixels tall whose rows begin `top` pixels below its visible top. */
function scrolledList(top: () => number) {
  const scroller = document.createElement("div");
  scroller.style.overflowY = "auto";
  const list = document.createElement("ul");
  scroller.appendChild(list);
  document.body.appendChild(scroller);
  Object.defineProperty(scroller, "clientHeight", { value: 580 });
  scroller.getBoundingClientRect = () => new DOMRect(0, 0, 800, 580);
  list.getBoundingClientRect = () => new DOMRect(0, top(), 800, 400 * ROW);
  return { scroller, ref: { current: list } };
}

const nextFrame = () =>
  act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

afterEach(() => {
  document.body.innerHTML = "";
});

describe("useVisibleRows", () => {
  it("shows the window's height of rows until the frame measures the list, then the rows in view", async () => {
    const { ref } = scrolledList(() => 100);
    const { result } = renderHook(({ count }) => useVisibleRows(ref, count, ROW), {
      initialProps: { count: 400 },
    });
    expect(result.current).toEqual({ start: 0, end: Math.ceil(window.innerHeight / ROW) + 1 });
    await nextFrame();
    // (580 − 100) / 58 rows in view, rounded up, and 10 more below.
    expect(result.current).toEqual({ start: 0, end: 19 });
  });

  it("fills the screen at once when a filtered list grows again", async () => {
    const { ref } = scrolledList(() => 100);
    const { result, rerender } = renderHook(({ count }) => useVisibleRows(ref, count, ROW), {
      initialProps: { count: 400 },
    });
    await nextFrame();
    rerender({ count: 3 });
    expect(result.current).toEqual({ start: 0, end: 3 });
    rerender({ count: 400 });
    expect(result.current).toEqual({ start: 0, end: 19 });
  });

  it("follows the scroller", async () => {
    let top = 100;
    const { scroller, ref } = scrolledList(() => top);
    const { result } = renderHook(() => useVisibleRows(ref, 400, ROW));
    await nextFrame();
    top = -50 * ROW;
    act(() => void scroller.dispatchEvent(new Event("scroll")));
    expect(result.current).toEqual({ start: 40, end: 70 });
  });
});

describe("the room below a windowed list", () => {
  it.each([
    ["a shorter list that runs on past its drawn rows keeps its settled room", 400, 384, 30, 400],
    ["a shorter list whose end is drawn shrinks at once", 400, 12, 12, 12],
    ["a longer list grows at once", 12, 400, 30, 400],
    ["a list at its settled length", 400, 400, 30, 400],
  ])("%s", (_, settled, count, drawnEnd, room) => {
    expect(roomOf(settled, count, drawnEnd)).toBe(room);
  });

  it("shrinks once the filter is left alone", () => {
    vi.useFakeTimers();
    try {
      const { result, rerender } = renderHook(({ count }) => useListRoom(count, 30), {
        initialProps: { count: 400 },
      });
      rerender({ count: 398 });
      act(() => void vi.advanceTimersByTime(ROOM_SETTLE_MS - 1));
      rerender({ count: 384 });
      act(() => void vi.advanceTimersByTime(ROOM_SETTLE_MS - 1));
      expect(result.current).toBe(400);
      act(() => void vi.advanceTimersByTime(1));
      expect(result.current).toBe(384);
      // Cleared and typed again before the pause: the whole list's room is kept.
      rerender({ count: 400 });
      rerender({ count: 398 });
      expect(result.current).toBe(400);
    } finally {
      vi.useRealTimers();
    }
  });
});
