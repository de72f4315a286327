/**
 * The one way from the web interface to the native shell. The protocol, and how a call travels
 * from a page to an engine and back, are described in web/app/BRIDGE.md only.
 */

import type { CommandName } from "./commands/names";

/** Names of the services the shell itself answers (not the program's commands). */
export const FrameworkCommands = {
  windowMinimize: "window.minimize",
  windowToggleMaximize: "window.toggle_maximize",
  windowClose: "window.close",
  windowStartDragging: "window.start_dragging",
  windowStartResizeDragging: "window.start_resize_dragging",
  windowIsMaximized: "window.is_maximized",
  fsFolderStamp: "fs.folder_stamp",
  deepLinkGetCurrent: "deep_link.get_current",
  storeLoad: "store.load",
  storeGet: "store.get",
  storeSet: "store.set",
  storeSave: "store.save",
  openerOpenUrl: "opener.open_url",
  updaterCheck: "updater.check",
  updaterDownloadAndInstall: "updater.download_and_install",
  updaterStop: "updater.stop",
  processRestart: "process.restart",
  appVersion: "app.version",
  curseforgeApiKey: "app.curseforge_api_key",
} as const;

export type FrameworkCommand = (typeof FrameworkCommands)[keyof typeof FrameworkCommands];

/** Names of the events the shell emits to the main window. */
export const BridgeEvents = {
  blizzardSigninFinished: "blizzard-signin-finished",
  deepLinkNewUrl: "deep-link://new-url",
  dragDrop: "ondri://drag-drop",
} as const;

export type DragDropEvent = {
  type: "enter" | "over" | "drop" | "leave";
  paths: string[];
  position: { x: number; y: number };
};

type Transport = { postMessage(text: string): void };

declare global {
  interface Window {
    __ONDRI_DESKTOP__?: boolean;
    __ondri_receive?: (text: string) => void;
    __ONDRI_IPC__?: Transport;
  }
}

const CHANNEL_PREFIX = "__channel:";

/** A one-way stream of messages from the shell to the page for the length of one call. */
export class Channel<T = unknown> {
  readonly id: string;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = `${CHANNEL_PREFIX}${nextChannelNumber++}`;
    this.onmessage = onmessage;
  }

  /** What the channel becomes on the wire; inside a call's arguments it is also registered. */
  toJSON(): string {
    if (serializing) {
      channels.set(this.id, this as Channel<unknown>);
      serializing.push(this.id);
    }
    return this.id;
  }
}

/** The ids of the channels met while a call's arguments are being written, else null. */
let serializing: string[] | null = null;

let nextCallId = 1;
let nextChannelNumber = 1;

type Pending = {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
  channels: string[];
};
const pending = new Map<number, Pending>();
const channels = new Map<string, Channel<unknown>>();
const listeners = new Map<string, Set<(payload: unknown) => void>>();

export function isDesktopApp(): boolean {
  return typeof window !== "undefined" && window.__ONDRI_DESKTOP__ === true;
}

function transport(): Transport | null {
  return window.__ONDRI_IPC__ ?? null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Handles one message of the shell; unknown or malformed messages are dropped. */
export function receive(text: string): void {
  let message: unknown;
  try {
    message = JSON.parse(text);
  } catch {
    return;
  }
  if (!isRecord(message)) return;

  if (typeof message.id === "number") {
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    for (const id of call.channels) channels.delete(id);
    if (message.ok === true) call.resolve(message.value ?? null);
    else call.reject(message.error ?? null);
    return;
  }

  if (typeof message.channel === "string") {
    channels.get(message.channel)?.onmessage(message.message ?? null);
    return;
  }

  if (typeof message.event === "string") {
    const handlers = listeners.get(message.event);
    if (!handlers) return;
    for (const handler of [...handlers]) {
      try {
        handler(message.payload ?? null);
      } catch {
        // One faulty listener must not keep the event from the others.
      }
    }
  }
}

function installReceiver(): void {
  if (typeof window !== "undefined") window.__ondri_receive = receive;
}
installReceiver();

/**
 * Invokes a program command or a framework service by name with its camelCase arguments.
 * Resolves with the decoded answer and rejects with the failure value as received. Only the
 * command wrappers (app/commands) call it.
 */
export function invokeCommand<T = unknown>(
  name: CommandName | FrameworkCommand,
  args: Record<string, unknown> = {},
): Promise<T> {
  const channel = transport();
  if (!isDesktopApp() || !channel) {
    return Promise.reject(
      `The ${name} command is only available in the Ondri desktop application.`,
    );
  }
  installReceiver();

  const id = nextCallId++;
  const used: string[] = [];
  let text: string;
  // The channels register themselves as they are written (toJSON): a replacer would be called
  // for every value, and an export's selection holds thousands of paths.
  serializing = used;
  try {
    text = JSON.stringify({ id, cmd: name, args });
  } catch (error) {
    for (const channelId of used) channels.delete(channelId);
    return Promise.reject(error);
  } finally {
    serializing = null;
  }

  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject, channels: used });
    try {
      channel.postMessage(text);
    } catch (error) {
      pending.delete(id);
      for (const channelId of used) channels.delete(channelId);
      reject(error);
    }
  });
}

/** Subscribes to a shell event; the returned function unsubscribes. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  installReceiver();
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  const wrapped = handler as (payload: unknown) => void;
  set.add(wrapped);
  return () => {
    const current = listeners.get(event);
    if (!current) return;
    current.delete(wrapped);
    if (current.size === 0) listeners.delete(event);
  };
}

/** Calls waiting for an answer; the tests use it to prove nothing is left behind. */
export function pendingCallCount(): number {
  return pending.size;
}

/** For tests: forget the calls, channels and listeners of earlier tests. */
export function resetBridge(): void {
  pending.clear();
  channels.clear();
  listeners.clear();
}
