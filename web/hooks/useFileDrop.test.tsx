import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BridgeEvents } from "../app/bridge";
import { installFakeShell } from "../app/testing/fakeShell";
import { isInside, useFileDrop } from "./useFileDrop";

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => shell?.remove());

const box = (left: number, top: number, width: number, height: number) => {
  const element = document.createElement("div");
  element.getBoundingClientRect = () => new DOMRect(left, top, width, height);
  return element;
};

describe("drop position", () => {
  const target = box(100, 100, 200, 100);
  it.each<[string, { x: number; y: number }, number, boolean]>([
    ["inside at scale 1", { x: 150, y: 150 }, 1, true],
    ["on the edge", { x: 300, y: 200 }, 1, true],
    ["outside at scale 1", { x: 310, y: 150 }, 1, false],
    ["physical pixels on a 2x display", { x: 580, y: 380 }, 2, true],
    ["physical pixels that would be inside only unscaled", { x: 250, y: 150 }, 2, false],
  ])("%s", (_name, position, ratio, expected) => {
    expect(isInside(position, target, ratio)).toBe(expected);
  });

  it("without an element every position counts", () => {
    expect(isInside({ x: 9999, y: -5 }, null, 1)).toBe(true);
  });
});

function DropZone(props: {
  enabled: boolean;
  onDrop: (accepted: string[], rejected: number) => void;
  within?: HTMLElement;
}) {
  const { isDragging } = useFileDrop({
    ...props,
    accepts: (path) => path.toLowerCase().endsWith(".ondri"),
  });
  return <p data-dragging={isDragging}>zone</p>;
}

describe("useFileDrop", () => {
  it("splits dropped paths and reports the rejected count, also when none is accepted", () => {
    shell = installFakeShell({});
    const onDrop = vi.fn();
    const view = render(<DropZone enabled onDrop={onDrop} />);
    const zone = view.getByText("zone");
    act(() =>
      shell!.emit(BridgeEvents.dragDrop, {
        type: "enter",
        paths: ["/a.ondri"],
        position: { x: 5, y: 5 },
      }),
    );
    expect(zone.dataset.dragging).toBe("true");
    act(() =>
      shell!.emit(BridgeEvents.dragDrop, { type: "leave", paths: [], position: { x: 0, y: 0 } }),
    );
    expect(zone.dataset.dragging).toBe("false");
    act(() =>
      shell!.emit(BridgeEvents.dragDrop, {
        type: "drop",
        paths: ["/x/UI.ONDRI", "/x/notes.txt", "/x/b.ondri"],
        position: { x: 5, y: 5 },
      }),
    );
    act(() =>
      shell!.emit(BridgeEvents.dragDrop, {
        type: "drop",
        paths: ["/x/a.zip", "/x/b.txt"],
        position: { x: 5, y: 5 },
      }),
    );
    expect(onDrop.mock.calls).toEqual([
      [["/x/UI.ONDRI", "/x/b.ondri"], 1],
      [[], 2],
    ]);
  });

  it("ignores a drop outside its element, and listens to nothing while disabled or after unmount", () => {
    shell = installFakeShell({});
    const onDrop = vi.fn();
    const view = render(<DropZone enabled onDrop={onDrop} within={box(0, 0, 100, 100)} />);
    act(() =>
      shell!.emit(BridgeEvents.dragDrop, {
        type: "drop",
        paths: ["/a.ondri"],
        position: { x: 500, y: 500 },
      }),
    );
    view.rerender(<DropZone enabled={false} onDrop={onDrop} />);
    act(() =>
      shell!.emit(BridgeEvents.dragDrop, {
        type: "drop",
        paths: ["/a.ondri"],
        position: { x: 5, y: 5 },
      }),
    );
    view.rerender(<DropZone enabled onDrop={onDrop} />);
    view.unmount();
    act(() =>
      shell!.emit(BridgeEvents.dragDrop, {
        type: "drop",
        paths: ["/a.ondri"],
        position: { x: 5, y: 5 },
      }),
    );
    expect(onDrop).not.toHaveBeenCalled();
  });
});
