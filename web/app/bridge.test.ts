import { afterEach, describe, expect, it, vi } from "vitest";
import { Channel, invokeCommand, isDesktopApp, listen, pendingCallCount, receive } from "./bridge";
import type { CommandName } from "./commands/names";
import { installFakeShell, reject } from "./testing/fakeShell";

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => shell?.remove());

describe("desktop marker", () => {
  it("is only the shell's flag set to true", () => {
    expect(isDesktopApp()).toBe(false);
    (window as { __ONDRI_DESKTOP__?: unknown }).__ONDRI_DESKTOP__ = "yes";
    expect(isDesktopApp()).toBe(false);
    window.__ONDRI_DESKTOP__ = true;
    expect(isDesktopApp()).toBe(true);
  });

  it("without it nothing is posted", async () => {
    const post = vi.fn();
    window.__ONDRI_IPC__ = { postMessage: post };
    await expect(invokeCommand("list_wow_backups", { gamePath: "/x" })).rejects.toMatch(
      /only available in the Ondri desktop application/,
    );
    expect(post).not.toHaveBeenCalled();
    delete window.__ONDRI_IPC__;
  });
});

describe("invoke", () => {
  it("sends the name and camelCase arguments and resolves with the value", async () => {
    shell = installFakeShell({ start_wow_backup: (args) => ({ got: args }) });
    await expect(
      invokeCommand("start_wow_backup", { gamePath: "/wow", includeInterface: true }),
    ).resolves.toEqual({
      got: { gamePath: "/wow", includeInterface: true },
    });
    expect(pendingCallCount()).toBe(0);
  });

  it("rejects with the failure value exactly as received", async () => {
    shell = installFakeShell({
      restore_wow_backup: () =>
        reject({ code: "restoreFailed", message: "Restoring backup failed: x" }),
    });
    await expect(invokeCommand("restore_wow_backup", {})).rejects.toEqual({
      code: "restoreFailed",
      message: "Restoring backup failed: x",
    });
    // A name the shell does not know, as after a rename on its side only.
    await expect(invokeCommand("no_such_command" as CommandName, {})).rejects.toBe(
      "Command no_such_command not found",
    );
  });

  it("matches answers to calls by id when they come back out of order", async () => {
    const posted: { id: number }[] = [];
    window.__ONDRI_DESKTOP__ = true;
    window.__ONDRI_IPC__ = {
      postMessage: (text: string) => posted.push(JSON.parse(text) as { id: number }),
    };
    const first = invokeCommand("list_wow_backups");
    const second = invokeCommand("list_wow_exports");
    receive(JSON.stringify({ id: posted[1]!.id, ok: true, value: "second" }));
    receive(JSON.stringify({ id: posted[0]!.id, ok: true, value: "first" }));
    await expect(first).resolves.toBe("first");
    await expect(second).resolves.toBe("second");
    delete window.__ONDRI_IPC__;
  });

  it("a transport that throws fails the call and leaves nothing pending", async () => {
    window.__ONDRI_DESKTOP__ = true;
    window.__ONDRI_IPC__ = {
      postMessage() {
        throw new Error("handler gone");
      },
    };
    await expect(invokeCommand("list_wow_backups")).rejects.toThrow("handler gone");
    expect(pendingCallCount()).toBe(0);
    delete window.__ONDRI_IPC__;
  });

  it("drops stray messages and settles a call only by its own numeric id", async () => {
    const posted: { id: number }[] = [];
    window.__ONDRI_DESKTOP__ = true;
    window.__ONDRI_IPC__ = {
      postMessage: (text: string) => posted.push(JSON.parse(text) as { id: number }),
    };
    const call = invokeCommand("list_wow_backups");
    const id = posted[0]!.id;
    for (const stray of [
      "not json",
      "[]",
      JSON.stringify({ id: String(id), ok: true, value: "as text" }),
      JSON.stringify({ id: id + 1000, ok: true, value: "another call" }),
      JSON.stringify({ channel: "__channel:999", message: "nobody listens" }),
    ]) {
      receive(stray);
    }
    expect(pendingCallCount()).toBe(1);
    receive(JSON.stringify({ id, ok: true, value: "its own" }));
    await expect(call).resolves.toBe("its own");
    delete window.__ONDRI_IPC__;
  });
});

describe("channels", () => {
  it("travel as their id and deliver every message before the answer, then close", async () => {
    const seen: unknown[] = [];
    let channelId = "";
    shell = installFakeShell({
      fingerprint_wow_addons: (args) => {
        channelId = args.onProgress as string;
        receive(
          JSON.stringify({
            channel: channelId,
            message: { completed: 0, total: 2, currentDirectory: "Details" },
          }),
        );
        receive(
          JSON.stringify({
            channel: channelId,
            message: { completed: 1, total: 2, currentDirectory: "WeakAuras" },
          }),
        );
        return [];
      },
    });
    const progress = new Channel<unknown>((message) => seen.push(message));
    await invokeCommand("fingerprint_wow_addons", { gamePath: "/wow", onProgress: progress });
    expect(channelId).toBe(progress.id);
    expect(channelId).toMatch(/^__channel:\d+$/);
    expect(seen).toEqual([
      { completed: 0, total: 2, currentDirectory: "Details" },
      { completed: 1, total: 2, currentDirectory: "WeakAuras" },
    ]);
    receive(JSON.stringify({ channel: channelId, message: "late" }));
    expect(seen).toHaveLength(2);
  });
  it("listen only while a call that carries them runs, wherever in its arguments they are", async () => {
    const seen: unknown[] = [];
    let ids: string[] = [];
    // Written out by anyone else, a channel is only its id: nothing listens on it.
    const stray = new Channel<unknown>((message) => seen.push(["stray", message]));
    expect(JSON.stringify({ progress: stray })).toBe(`{"progress":"${stray.id}"}`);
    receive(JSON.stringify({ channel: stray.id, message: "not for anybody" }));
    shell = installFakeShell({
      fingerprint_wow_addons: (args) => {
        ids = (args.steps as { onProgress: string }[]).map((step) => step.onProgress);
        for (const id of ids) receive(JSON.stringify({ channel: id, message: id }));
        return [];
      },
    });
    const nested = [0, 1].map(() => new Channel<unknown>((message) => seen.push(message)));
    await invokeCommand("fingerprint_wow_addons", {
      steps: nested.map((onProgress) => ({ onProgress })),
    });
    expect(ids).toEqual(nested.map((c) => c.id));
    expect(seen).toEqual(ids);
    // Arguments that cannot be written send nothing and leave no channel open.
    const unsent = new Channel<unknown>((message) => seen.push(["unsent", message]));
    await expect(
      invokeCommand("fingerprint_wow_addons", { onProgress: unsent, size: 1n }),
    ).rejects.toThrow();
    receive(JSON.stringify({ channel: unsent.id, message: "late" }));
    expect(seen).toEqual(ids);
    expect(pendingCallCount()).toBe(0);
  });
});

describe("events", () => {
  it("reach every listener until it unlistens, even when another throws", () => {
    const got: unknown[] = [];
    const stopBad = listen("deep-link://new-url", () => {
      throw new Error("bad listener");
    });
    const stop = listen<string[]>("deep-link://new-url", (payload) => got.push(payload));
    receive(JSON.stringify({ event: "deep-link://new-url", payload: ["ondri://ui/elv"] }));
    stop();
    stopBad();
    receive(JSON.stringify({ event: "deep-link://new-url", payload: ["ondri://ui/other"] }));
    expect(got).toEqual([["ondri://ui/elv"]]);
  });
});
