import { describe, expect, it } from "vitest";
import {
  NETWORK_TEXT,
  SIGNED_OUT_TEXT,
  UPDATE_SIGNATURE_TEXT,
  UPDATE_STOPPED_TEXT,
  playerError,
  withoutFileNames,
} from "./playerText";
import { formatDateTime } from "./format/formatters";

describe("a failure in the player's words", () => {
  it.each([
    ["Empty reply from server", NETWORK_TEXT],
    ["TypeError: Load failed", NETWORK_TEXT],
    ["TypeError: Failed to fetch", NETWORK_TEXT],
    ["Couldn't connect to server", NETWORK_TEXT],
    ["Timeout was reached", NETWORK_TEXT],
    ['new row violates row-level security policy for table "published_profiles"', SIGNED_OUT_TEXT],
    ["JWT expired", SIGNED_OUT_TEXT],
    ["updater: the update signature is malformed", UPDATE_SIGNATURE_TEXT],
    [
      'updater: the release file is signed as "ondri 1.0.0 linux-x86_64", not as "ondri 9.9.9 linux-x86_64"; it was not installed',
      UPDATE_SIGNATURE_TEXT,
    ],
    ["updater: the update was stopped", UPDATE_STOPPED_TEXT],
  ])("%s", (raw, text) => {
    expect(playerError(raw, "fallback")).toEqual({ text, detail: raw });
  });

  it("keeps a text that is already the player's, with no detail", () => {
    expect(playerError("The package is damaged.", "x")).toEqual({
      text: "The package is damaged.",
      detail: null,
    });
    expect(playerError(null, "Loading failed.")).toEqual({ text: "Loading failed.", detail: null });
  });

  it("reads a database refusal by its code too", () => {
    expect(playerError({ code: "42501", message: "permission denied" }, "x").text).toBe(
      SIGNED_OUT_TEXT,
    );
  });
});

describe("a text without the program's file names", () => {
  const at = formatDateTime(new Date(1797491423 * 1000).toISOString());
  it.each([
    [
      "Before restoring ondri-backup-1797491423-files.zip",
      `Before restoring the restore point of ${at}`,
    ],
    [
      "Creating export failed: cannot write /home/ana/.local/share/app.ondri.desktop/Exports/_retail_-43e6/Raid.ondri.partial: No space left on device",
      "Creating export failed: cannot write “Raid.ondri.partial”: No space left on device",
    ],
    [
      "Creating export failed: C:\\Users\\Ana\\Ondri\\Exports\\Raid.ondri could not be read back",
      "Creating export failed: “Raid.ondri” could not be read back",
    ],
    ["Nothing to shorten here.", "Nothing to shorten here."],
    ["AddOns/ElvUI is missing", "AddOns/ElvUI is missing"],
  ])("%s", (raw, text) => {
    expect(withoutFileNames(raw)).toBe(text);
  });
});
