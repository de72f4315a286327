import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryBackend } from "./backend/memory";
import {
  createSettingsSaver,
  currentAppSettings,
  defaultAppSettings,
  loadCloudSettings,
  mergeCloudSettings,
  readAppSettings,
  resetAppSettingsMemory,
  saveCloudSettings,
  SETTINGS_KEY,
  subscribeAppSettings,
  useAppSettings,
  writeAppSettings,
  type AppSettings,
} from "./settings";
import { renderHook, act } from "@testing-library/react";
import { notificationStore } from "./notifications";

beforeEach(() => resetAppSettingsMemory());

describe("reading the stored settings back", () => {
  const stored = (value: unknown) => {
    window.localStorage.setItem(
      SETTINGS_KEY,
      typeof value === "string" ? value : JSON.stringify(value),
    );
    return readAppSettings();
  };
  it.each([
    ["nothing stored", undefined, {}],
    ["not JSON", "{oops", {}],
    ["a list", [1, 2], {}],
    ['cloudSyncEnabled "no"', { cloudSyncEnabled: "no" }, { cloudSyncEnabled: true }],
    ["cloudSyncEnabled false", { cloudSyncEnabled: false }, { cloudSyncEnabled: false }],
    [
      'cloudSyncAutoUploadBackups "yes"',
      { cloudSyncAutoUploadBackups: "yes" },
      { cloudSyncAutoUploadBackups: false },
    ],
    [
      "discordWebhookEnabled true",
      { discordWebhookEnabled: true },
      { discordWebhookEnabled: true },
    ],
    ["a webhook address that is a number", { discordWebhookUrl: 5 }, { discordWebhookUrl: "" }],
    ["blizzardAutoSignin null", { blizzardAutoSignin: null }, { blizzardAutoSignin: true }],
    ["an unknown key", { colour: "red" }, {}],
  ])("%s", (_what, value, changes) => {
    const read = value === undefined ? readAppSettings() : stored(value);
    expect(read).toEqual({ ...defaultAppSettings, ...changes });
  });

  it("cuts the announcement's line to 2000 characters and reads its flags by their rules", () => {
    const read = stored({
      discordAnnounce: {
        message: "x".repeat(2500),
        allowMentions: "yes",
        showPicture: 0,
        showTags: false,
        extra: 1,
      },
    });
    expect(read.discordAnnounce).toEqual({
      message: "x".repeat(2000),
      allowMentions: false,
      showPicture: true,
      showGame: true,
      showAddonCount: true,
      showTags: false,
      showChangelog: true,
    });
    expect(stored({ discordAnnounce: [] }).discordAnnounce).toEqual(
      defaultAppSettings.discordAnnounce,
    );
  });
});

describe("the in-memory copy", () => {
  it("calls every listener once, in order, after setFlag, and the stored record follows", () => {
    const calls: string[] = [];
    const stopA = subscribeAppSettings(() => calls.push("a"));
    const stopB = subscribeAppSettings(() => calls.push("b"));
    const { result } = renderHook(() => useAppSettings());
    act(() => result.current.setFlag("blizzardAutoSignin", false));
    expect(calls).toEqual(["a", "b"]);
    expect(readAppSettings().blizzardAutoSignin).toBe(false);
    expect(result.current.settings.blizzardAutoSignin).toBe(false);
    stopA();
    stopB();
    writeAppSettings(currentAppSettings());
    expect(calls).toEqual(["a", "b"]);
  });

  it("keeps a change it cannot store for this run, and says so", () => {
    notificationStore.setState({ notifications: [] });
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    writeAppSettings({ ...currentAppSettings(), cloudSyncAutoUploadBackups: true });
    setItem.mockRestore();
    expect(currentAppSettings().cloudSyncAutoUploadBackups).toBe(true);
    expect(notificationStore.getState().notifications[0]).toMatchObject({
      tone: "error",
      title: "Settings not saved",
      description:
        "Your settings could not be saved: this window's storage is full. The change holds until Ondri closes.",
    });
  });
});

describe("the account copy", () => {
  const ALICE = "00000000-0000-4000-8000-0000000000a1";
  const setup = () => {
    const backend = new MemoryBackend();
    backend.addAccount({ id: ALICE, email: "alice@example.com", password: "Password1" });
    return { backend, client: backend.clientAs({ role: "authenticated", userId: ALICE }) };
  };

  it("saves the five synchronised settings and reads them back; blizzardAutoSignin stays local", async () => {
    const { client } = setup();
    const mine: AppSettings = {
      ...defaultAppSettings,
      cloudSyncEnabled: false,
      discordWebhookUrl: "https://discord.com/api/webhooks/1/x",
      blizzardAutoSignin: false,
    };
    await saveCloudSettings(client, ALICE, mine);
    const cloud = await loadCloudSettings(client, ALICE);
    expect(cloud).toEqual({
      cloudSyncEnabled: false,
      cloudSyncAutoUploadBackups: false,
      discordWebhookEnabled: false,
      discordWebhookUrl: "https://discord.com/api/webhooks/1/x",
      discordAnnounce: defaultAppSettings.discordAnnounce,
    });
    expect(
      mergeCloudSettings({ ...defaultAppSettings, blizzardAutoSignin: false }, cloud!)
        .blizzardAutoSignin,
    ).toBe(false);
  });

  it("reads a null webhook address as empty, no row as null, and refuses blank ids and wrong shapes", async () => {
    const { backend, client } = setup();
    expect(await loadCloudSettings(client, ALICE)).toBeNull();
    await backend
      .serviceClient()
      .from("user_settings")
      .insert({ user_id: ALICE, discord_webhook_url: null });
    expect((await loadCloudSettings(client, ALICE))?.discordWebhookUrl).toBe("");
    await expect(loadCloudSettings(client, " ")).rejects.toThrow(
      "A valid user id is required to load settings.",
    );
    await expect(saveCloudSettings(client, "", defaultAppSettings)).rejects.toThrow(
      "A valid user id is required to save settings.",
    );
    backend.fail(() => true, { message: "ignored" }, 0);
    const shaped = {
      ...client,
      from: () => ({
        select: () => ({
          eq: () => ({
            maybeSingle: async () => ({ data: { cloud_sync_enabled: "yes" }, error: null }),
          }),
        }),
      }),
    };
    await expect(loadCloudSettings(shaped as never, ALICE)).rejects.toThrow(
      "The user settings response has an invalid shape.",
    );
  });
});

describe("the account copy's writer", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const record = (url: string): AppSettings => ({ ...defaultAppSettings, discordWebhookUrl: url });

  it("sends one save of the latest record after fast typing pauses", async () => {
    const saves: string[] = [];
    const saver = createSettingsSaver(
      async (_id, s) => void saves.push(s.discordWebhookUrl),
      () => {},
    );
    const address = "https://discord.com/api/webhooks/123/abc";
    for (let i = 1; i <= address.length; i++) {
      saver.schedule("u", record(address.slice(0, i)));
      await vi.advanceTimersByTimeAsync(80);
    }
    expect(saves).toEqual([]);
    await vi.advanceTimersByTimeAsync(500);
    expect(saves).toEqual([address]);
  });

  it("keeps one save in flight, then sends the latest record, so a slow early save cannot win", async () => {
    const started: string[] = [];
    const finished: string[] = [];
    const releases: (() => void)[] = [];
    const saver = createSettingsSaver(
      (_id, s) =>
        new Promise<void>((done) => {
          started.push(s.discordWebhookUrl);
          releases.push(() => {
            finished.push(s.discordWebhookUrl);
            done();
          });
        }),
      () => {},
    );
    saver.schedule("u", record("https://discord.com/api/webhooks/1"));
    await vi.advanceTimersByTimeAsync(500);
    saver.schedule("u", record("https://discord.com/api/webhooks/12"));
    await vi.advanceTimersByTimeAsync(500);
    saver.schedule("u", record("https://discord.com/api/webhooks/123"));
    await vi.advanceTimersByTimeAsync(500);
    expect(started).toEqual(["https://discord.com/api/webhooks/1"]);
    releases.shift()!();
    await vi.advanceTimersByTimeAsync(0);
    expect(started).toEqual([
      "https://discord.com/api/webhooks/1",
      "https://discord.com/api/webhooks/123",
    ]);
    releases.shift()!();
    await vi.advanceTimersByTimeAsync(0);
    expect(finished.at(-1)).toBe("https://discord.com/api/webhooks/123");
  });

  it("reports a failed save and goes on with the next; flush sends a waiting record at once; cancel drops it", async () => {
    const failures: unknown[] = [];
    let fail = true;
    const saves: string[] = [];
    const saver = createSettingsSaver(
      async (_id, s) => {
        if (fail) throw new Error("down");
        saves.push(s.discordWebhookUrl);
      },
      (f) => failures.push(f),
    );
    saver.schedule("u", record("a"));
    await vi.advanceTimersByTimeAsync(500);
    expect(failures).toHaveLength(1);
    fail = false;
    saver.schedule("u", record("b"));
    await saver.flush();
    expect(saves).toEqual(["b"]);
    saver.schedule("u", record("c"));
    saver.cancel();
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves).toEqual(["b"]);
  });
});
