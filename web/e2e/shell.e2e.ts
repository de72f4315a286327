/**
 * The shell in its real window: the bridge long after load, the title bar under a window
 * manager with real X input, the mouse's side buttons, the arguments' strict reading, the
 * served security policy and the notification centre's links.
 */
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { App, sleep, waitFor } from "./harness";

describe("the shell in its window", () => {
  let app: App;
  let loadedAt = 0;

  beforeAll(async () => {
    app = await App.launch({ name: "shell" });
    loadedAt = Date.now();
  });
  afterAll(async () => {
    await app?.stop();
  });

  /** Real X click at the centre of the element. */
  async function press(selector: string, button = 1): Promise<void> {
    const r = await app.session.rect(selector);
    await app.window.click(r.x + r.width / 2, r.y + r.height / 2, button);
  }

  it("answers calls long after load and after a full garbage collection", async () => {
    await sleep(Math.max(0, 5000 - (Date.now() - loadedAt)));
    // A mark on WebKit's handler object: the collection below drops that object and WebKit makes
    // a new one without the mark, which is what took the transport away when it lived there.
    await app.session.execute(() => {
      (
        window as unknown as { webkit: { messageHandlers: Record<string, unknown> } }
      ).webkit.messageHandlers.e2eMark = true;
    });
    await app.collectGarbage();
    const mark = await app.session.execute(
      () =>
        (window as unknown as { webkit: { messageHandlers: Record<string, unknown> } }).webkit
          .messageHandlers.e2eMark,
    );
    expect(mark ?? null).toBeNull();
    const answer = await app.call("list_running_wow_clients");
    expect(answer).toEqual({ ok: true, value: [] });
    // The interface's own calls still work: its title bar maximises the window, and the button
    // then restores it.
    await press('[aria-label="Maximize window"]');
    await waitFor("a maximised window", () => app.window.state().maximized, 30_000);
    await app.session.waitFor('[aria-label="Restore window"]');
    await press('[aria-label="Restore window"]');
    await waitFor("a window back to normal", () => !app.window.state().maximized, 30_000);
    await app.session.waitFor('[aria-label="Maximize window"]');
  });

  it("answers a call that WebKit's own handler carries with a refusal instead of leaving it waiting", async () => {
    const answer = await app.call("list_running_wow_clients", "{}", { through: "webkit" });
    expect(answer).toEqual({
      ok: false,
      error: "Command call refused: it did not come through the program's bridge",
    });
  });

  it("hands the page's arguments to the command's strict reader unchanged", async () => {
    const duplicate = await app.call("scan_wow_wtf", '{"gamePath":"/a","gamePath":"/b"}');
    expect(duplicate).toEqual({
      ok: false,
      error: "invalid args `gamePath` for command `scan_wow_wtf`: duplicate field `gamePath`",
    });
    const surrogate = await app.call("scan_wow_wtf", JSON.stringify({ gamePath: "\ud800" }));
    expect(surrogate).toMatchObject({ ok: false });
    const error = (surrogate as { error: string }).error;
    expect(error.startsWith("invalid args `gamePath` for command `scan_wow_wtf`: ")).toBe(true);
    expect(error).toMatch(/surrogate/);
    // The framework's own commands read theirs the same way.
    const store = await app.call(
      "store.get",
      '{"path":"ondri-settings.json","path":"x.json","key":"k"}',
    );
    expect(store).toEqual({
      ok: false,
      error: "invalid args `path` for command `store.get`: duplicate field `path`",
    });
    const malformed = await app.call("scan_wow_wtf", '{"gamePath":[}');
    expect(malformed).toMatchObject({ ok: false });
  });

  it("serves a policy that admits no asset or ipc sources", async () => {
    const blocked = await app.session.executeAsync<string[]>(async () => {
      const seen: string[] = [];
      const listener = (e: SecurityPolicyViolationEvent) =>
        seen.push(`${e.effectiveDirective} ${e.blockedURI}`);
      document.addEventListener("securitypolicyviolation", listener);
      await new Promise<void>((resolve) => {
        const img = new Image();
        img.onerror = img.onload = () => resolve();
        img.src = "http://asset.localhost/picture.png";
      });
      await fetch("http://ipc.localhost/command", { method: "POST", body: "{}" }).catch(
        () => undefined,
      );
      // The reports are events of their own, which a busy machine delivers late.
      const until = Date.now() + 20_000;
      while (seen.length < 2 && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
      document.removeEventListener("securitypolicyviolation", listener);
      return seen;
    });
    expect(blocked).toEqual([
      "img-src http://asset.localhost/picture.png",
      "connect-src http://ipc.localhost/command",
    ]);
  });

  it("goes back and forward with the mouse's side buttons, without clicking what lies under the pointer", async () => {
    await app.session.click(await app.session.findByText("Settings", "button"));
    await app.session.waitForTitle("Settings | Ondri");
    // The pointer rests on another entry: a side button must not open it.
    const history = await app.session.rect(await app.session.findByText("History", "button"));
    await app.window.click(history.x + history.width / 2, history.y + history.height / 2, 8);
    await app.session.waitForTitle("Home | Ondri");
    await app.window.click(history.x + history.width / 2, history.y + history.height / 2, 9);
    await app.session.waitForTitle("Settings | Ondri");
    await app.session.click(await app.session.findByText("Home", "button"));
    await app.session.waitForTitle("Home | Ondri");
  });

  it("opens the notification centre's links in the user's browser", async () => {
    await press(".bell > button");
    await app.session.waitForText("Something wrong, or missing?");
    await press(".notice-foot .link-button:last-of-type");
    await waitFor(
      "the Discord link in the browser",
      () => app.openedUrls().some((u) => u.includes("discord")),
      30_000,
    );
    await press(".notice-foot .link-button:first-of-type");
    await waitFor("the questionnaire in the browser", () => app.openedUrls().length >= 2, 30_000);
    await app.session.execute(() =>
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })),
    );
  });

  it("looks right at both window sizes", async () => {
    const shots = await app.session.screenshots(app.folders.artifacts, "home");
    expect(shots).toHaveLength(2);
    await app.session.setWindowSize(1280, 800);
  });

  it("minimises, moves by its title bar and closes through real clicks", async () => {
    await press('[aria-label="Minimize window"]');
    await waitFor("a minimised window", () => app.window.state().minimized, 30_000);
    app.window.activate();
    await waitFor("the window shown again", () => !app.window.state().minimized, 30_000);

    const before = app.window.geometry();
    const region = await app.session.rect(".drag-region");
    const moved = () => {
      const after = app.window.geometry();
      return Math.abs(after.x - before.x - 120) <= 4 && Math.abs(after.y - before.y - 70) <= 4;
    };
    // The button stays down until the window manager has moved the window: the page asks the
    // shell for the move on mouse-down, and a busy machine can take a while to carry that call.
    await app.window.drag(region.x + 40, region.y + region.height / 2, 120, 70, {
      holdUntil: moved,
    });
    await waitFor("the window moved by its title bar", moved, 30_000);

    const pid = app.window.pid();
    await press('[aria-label="Close window"]');
    await waitFor(
      "the program to end",
      () => {
        try {
          process.kill(pid, 0);
          return false;
        } catch {
          return true;
        }
      },
      30_000,
    );
    expect(app.display.hasWindow("Ondri")).toBe(false);
  });
});
