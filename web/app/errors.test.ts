import { describe, expect, it, vi } from "vitest";
import {
  errorCode,
  errorMessage,
  isCloudUnavailableError,
  requireInstallation,
  toError,
} from "./errors";
import { toCloneError } from "./commands";
import { logger } from "./logger";

const FALLBACK = "Listing backups failed with an unknown error.";

describe("failure normalisation", () => {
  const original = new Error("already an error");
  it.each<[string, unknown, string, string, string]>([
    // name, failure, toError, toCloneError, errorMessage
    ["an error object", original, "already an error", "already an error", "already an error"],
    [
      "a plain string",
      "invalid args `gamePath` for command `list_wow_backups`: missing field",
      "invalid args `gamePath` for command `list_wow_backups`: missing field",
      "invalid args `gamePath` for command `list_wow_backups`: missing field",
      "invalid args `gamePath` for command `list_wow_backups`: missing field",
    ],
    [
      "an error record",
      { code: "backupFailed", message: "Creating backup failed: disk full" },
      "Creating backup failed: disk full",
      "Creating backup failed: disk full",
      "Creating backup failed: disk full",
    ],
    ["an error record with an empty message", { message: "" }, "", FALLBACK, FALLBACK],
    [
      "a one-member clone error",
      { cloneFailed: "Could not copy a.lua: busy" },
      FALLBACK,
      "Could not copy a.lua: busy",
      FALLBACK,
    ],
    [
      "a kind and message pair",
      { kind: "network", message: "The picture could not be fetched (404)." },
      "The picture could not be fetched (404).",
      "The picture could not be fetched (404).",
      "The picture could not be fetched (404).",
    ],
    ["a number", 42, FALLBACK, FALLBACK, FALLBACK],
    ["null", null, FALLBACK, FALLBACK, FALLBACK],
    ["an object without texts", { code: 7 }, FALLBACK, FALLBACK, FALLBACK],
  ])("%s", (_name, failure, plain, clone, message) => {
    expect(toError(FALLBACK, failure).message).toBe(plain);
    expect(toCloneError(FALLBACK, failure).message).toBe(clone);
    expect(errorMessage(failure, FALLBACK)).toBe(message);
  });

  it("keeps the failure value as the cause and passes errors through unchanged", () => {
    const record = { code: "x", message: "y" };
    expect(toError(FALLBACK, record).cause).toBe(record);
    expect(toError(FALLBACK, original)).toBe(original);
  });
});

describe("cloud availability", () => {
  it.each<[unknown, boolean]>([
    [new TypeError("Failed to fetch"), true],
    ["NetworkError when attempting to fetch resource.", true],
    [{ code: "PGRST205", message: "Could not find the table" }, true],
    [{ code: "42501", message: "new row violates row-level security" }, true],
    [{ code: "42P01", message: "relation is missing" }, true],
    [{ code: "", message: 'column "x" does not exist' }, true],
    [{ message: "Could not find the column in the schema cache" }, true],
    [{ message: "permission denied for table user_settings" }, true],
    [{ code: "23505", message: "duplicate key value violates unique constraint" }, false],
    ["Invalid login credentials", false],
    [null, false],
  ])("%j → %s", (failure, expected) => {
    expect(isCloudUnavailableError(failure)).toBe(expected);
  });

  it("reads a string code only", () => {
    expect(errorCode({ code: "PGRST116" })).toBe("PGRST116");
    expect(errorCode({ code: 5 })).toBe("");
    expect(errorCode("PGRST116")).toBe("");
  });
});

describe("requireInstallation", () => {
  it("names the purpose when nothing is selected", () => {
    expect(() => requireInstallation(null, "identifying AddOns")).toThrow(
      "Select a WoW installation before identifying AddOns.",
    );
    expect(requireInstallation("/games/wow/_retail_", "identifying AddOns")).toBe(
      "/games/wow/_retail_",
    );
  });
});

describe("logger", () => {
  it("writes errors only, with the context as JSON on the same line", () => {
    const console_ = vi.spyOn(console, "error").mockImplementation(() => {});
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    logger.warn("quiet", { a: 1 });
    logger.info("quiet");
    logger.error("Unhandled render error.", { message: "boom" });
    logger.error("alone");
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    logger.error("cyclic", cyclic);
    expect(console_.mock.calls).toEqual([
      ['Unhandled render error. {"message":"boom"}'],
      ["alone"],
      ["cyclic"],
    ]);
    expect(log).not.toHaveBeenCalled();
    expect(warn).not.toHaveBeenCalled();
  });
});
