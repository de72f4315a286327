/** A stand-in for the native shell in unit tests: answers commands through the real receiver. */
import { receive } from "../bridge";

export type Handler = (args: Record<string, unknown>) => unknown;
export type Reply = { ok: true; value: unknown } | { ok: false; error: unknown };

export const reject = (error: unknown): Reply => ({ ok: false, error });

function replyTo(id: number, result: unknown) {
  const failed = result as Partial<Reply> | null;
  return typeof result === "object" && failed !== null && failed.ok === false
    ? { id, ok: false, error: (failed as { error: unknown }).error }
    : { id, ok: true, value: result === undefined ? null : result };
}

export function installFakeShell(handlers: Record<string, Handler>) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  window.__ONDRI_DESKTOP__ = true;
  window.__ONDRI_IPC__ = {
    postMessage(text: string) {
      const { id, cmd, args } = JSON.parse(text) as {
        id: number;
        cmd: string;
        args: Record<string, unknown>;
      };
      calls.push({ cmd, args });
      queueMicrotask(() => {
        const handler = handlers[cmd];
        if (!handler) {
          receive(JSON.stringify({ id, ok: false, error: `Command ${cmd} not found` }));
          return;
        }
        let result: unknown;
        try {
          result = handler(args);
        } catch (error) {
          receive(JSON.stringify({ id, ok: false, error: String(error) }));
          return;
        }
        // A handler may answer later, with a promise (a download that takes its time).
        void Promise.resolve(result).then(
          (value) => receive(JSON.stringify(replyTo(id, value))),
          (error) => receive(JSON.stringify({ id, ok: false, error: String(error) })),
        );
      });
    },
  };
  return {
    calls,
    emit(event: string, payload: unknown) {
      receive(JSON.stringify({ event, payload }));
    },
    /** A message on a channel the page opened for a call, sent before that call's answer. */
    send(channel: string, message: unknown) {
      receive(JSON.stringify({ channel, message }));
    },
    remove() {
      delete window.__ONDRI_DESKTOP__;
      delete window.__ONDRI_IPC__;
    },
  };
}
