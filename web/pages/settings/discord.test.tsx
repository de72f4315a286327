import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  defaultAppSettings,
  defaultDiscordAnnounce,
  type AppSettings,
  type DiscordAnnounceSettings,
} from "../../app/settings";
import { quietClient, withSession } from "../../app/testing/backups";
import { installFakeShell } from "../../app/testing/fakeShell";
import { DiscordSection } from "./DiscordSection";
import { announcementFields, shouldAnnounce, type AnnouncedRelease } from "./discord";

const ADDRESS = "https://discord.com/api/webhooks/123/abc";
const release: AnnouncedRelease = {
  thumbnailUrl: "https://cdn.ondri.test/thumb.jpg",
  bannerUrl: "https://cdn.ondri.test/banner.jpg",
  gameVersion: "_retail_",
  gameBuild: "11.1.5.60822",
  addonCount: 31,
  tags: ["Mythic+", "Healer"],
  changelog: "Smaller cooldown bar.",
};

describe("what each card option puts into an announcement", () => {
  const on = { ...defaultDiscordAnnounce, message: "  New version!  ", allowMentions: true };

  it("sends every fact with every option on", () => {
    expect(announcementFields(on, release)).toEqual({
      message: "  New version!  ",
      allowMentions: true,
      imageUrl: "https://cdn.ondri.test/thumb.jpg",
      gameLabel: "Retail · 11.1.5",
      addonCount: 31,
      tags: ["Mythic+", "Healer"],
      changelog: "Smaller cooldown bar.",
    });
  });

  it.each<[keyof DiscordAnnounceSettings, string]>([
    ["showPicture", "imageUrl"],
    ["showGame", "gameLabel"],
    ["showAddonCount", "addonCount"],
    ["showTags", "tags"],
    ["showChangelog", "changelog"],
  ])("%s off sends %s as null and keeps the rest", (option, field) => {
    const fields = announcementFields({ ...on, [option]: false }, release) as Record<
      string,
      unknown
    >;
    expect(fields[field]).toBeNull();
    const others = Object.entries(fields).filter(([key]) => key !== field);
    expect(others.every(([, value]) => value !== null)).toBe(true);
  });

  it.each([
    ["the banner without a thumbnail", { thumbnailUrl: null }, { imageUrl: release.bannerUrl }],
    [
      "the label alone without a build",
      { gameBuild: null, gameVersion: "_classic_era_" },
      { gameLabel: "Classic Era" },
    ],
  ])("shows %s", (_, more, expected) => {
    expect(announcementFields(on, { ...release, ...more })).toMatchObject(expected);
  });

  it.each([
    [{ discordWebhookEnabled: true, discordWebhookUrl: ADDRESS }, false, true],
    [{ discordWebhookEnabled: true, discordWebhookUrl: ` ${ADDRESS} ` }, false, true],
    [{ discordWebhookEnabled: true, discordWebhookUrl: ADDRESS }, true, false],
    [{ discordWebhookEnabled: false, discordWebhookUrl: ADDRESS }, false, false],
    [
      { discordWebhookEnabled: true, discordWebhookUrl: "https://discord.com/api/webhooks/" },
      false,
      false,
    ],
    [{ discordWebhookEnabled: true, discordWebhookUrl: "https://example.com/hook" }, false, false],
  ])("%j, draft %s, is announced: %s", (settings, draft, announced) => {
    expect(shouldAnnounce(settings, draft)).toBe(announced);
  });
});

describe("the Discord settings", () => {
  let shell: ReturnType<typeof installFakeShell> | null = null;
  afterEach(() => {
    shell?.remove();
    shell = null;
  });

  function show(initial: Partial<AppSettings>) {
    const notices = { clear: vi.fn(), success: vi.fn(), error: vi.fn() };
    const saved: AppSettings[] = [];
    function Holder() {
      const [settings, setSettings] = useState<AppSettings>({ ...defaultAppSettings, ...initial });
      return (
        <DiscordSection
          settings={settings}
          change={(next) => {
            saved.push(next);
            setSettings(next);
          }}
          notices={notices}
        />
      );
    }
    render(<Holder />, { wrapper: withSession(quietClient()) });
    return { notices, saved };
  }

  it("refuses an address that is not a webhook, and keeps the stored switch", () => {
    show({ discordWebhookUrl: "https://example.com/x", discordWebhookEnabled: true });
    expect(
      screen.getByText(
        "That is not a webhook address. It starts with https://discord.com/api/webhooks/.",
      ),
    ).toBeTruthy();
    const toggle = screen.getByRole<HTMLButtonElement>("switch", { name: "Announce new releases" });
    expect(toggle.disabled).toBe(true);
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    expect(
      screen.getByRole<HTMLButtonElement>("button", { name: "Send test message" }).disabled,
    ).toBe(true);
    expect(screen.getByText("Add a webhook URL above, then this can be switched on.")).toBeTruthy();
  });

  it("sends a test message to the trimmed address and says so", async () => {
    shell = installFakeShell({ send_discord_test: () => null });
    const { notices } = show({ discordWebhookUrl: `  ${ADDRESS} ` });
    expect(
      screen.getByText("When you publish a UI, Ondri posts its card to that channel."),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Send test message" }));
    await waitFor(() =>
      expect(notices.success).toHaveBeenCalledWith("Test message sent. Check the channel."),
    );
    expect(notices.clear).toHaveBeenCalled();
    expect(shell.calls).toEqual([{ cmd: "send_discord_test", args: { webhookUrl: ADDRESS } }]);
  });

  it("shows the core's sentence when the test fails", async () => {
    shell = installFakeShell({
      send_discord_test: () => ({
        ok: false,
        error: { code: "webhookRejected", message: "Discord refused the webhook (HTTP 404)." },
      }),
    });
    const { notices } = show({ discordWebhookUrl: ADDRESS });
    fireEvent.click(screen.getByRole("button", { name: "Send test message" }));
    await waitFor(() =>
      expect(notices.error).toHaveBeenCalledWith("Discord refused the webhook (HTTP 404)."),
    );
  });

  it("draws the card as the options say, and changes only the option's field", () => {
    const { saved } = show({ discordWebhookUrl: ADDRESS });
    const preview = screen.getByRole("figure", { name: "Discord preview" });
    expect(within(preview).getByText("Clean Mythic+ Frames 1.2.0")).toBeTruthy();
    expect(within(preview).getByText("Retail")).toBeTruthy();
    expect(within(preview).getByText("Mythic+ · Minimal")).toBeTruthy();
    expect(within(preview).getByText("Shared with Ondri")).toBeTruthy();

    fireEvent.click(screen.getByRole("checkbox", { name: "Tags" }));
    expect(within(preview).queryByText("Mythic+ · Minimal")).toBeNull();
    expect(saved.at(-1)?.discordAnnounce).toEqual({ ...defaultDiscordAnnounce, showTags: false });

    fireEvent.change(screen.getByLabelText("Your own line"), {
      target: { value: "Up now @everyone" },
    });
    expect(within(preview).queryByText("@everyone")).toBeNull();
    fireEvent.click(screen.getByRole("checkbox", { name: /Let this line ping/ }));
    expect(within(preview).getByText("@everyone").className).toBe("discord-mention");
  });
});
