import { afterEach, describe, expect, it } from "vitest";
import { installContextMenuGuard } from "./guard";

let remove: (() => void) | null = null;
afterEach(() => {
  remove?.();
  document.body.innerHTML = "";
});

describe("context-menu and drag guard", () => {
  it.each([
    ["a label", "<span id='t'>Backups</span>", true],
    ["a picture", "<img id='t' alt=''>", true],
    ["a text field", "<input id='t'>", false],
    ["a text area", "<textarea id='t'></textarea>", false],
    ["editable text", "<div contenteditable='true'><b id='t'>x</b></div>", false],
    ["something marked selectable", "<pre class='selectable'><code id='t'>x</code></pre>", false],
  ])("on %s the default is cancelled: %s", (_name, html, cancelled) => {
    remove = installContextMenuGuard();
    document.body.innerHTML = html;
    const target = document.getElementById("t")!;
    for (const type of ["contextmenu", "dragstart"]) {
      const event = new Event(type, { bubbles: true, cancelable: true });
      target.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(cancelled);
    }
  });
});
