import { afterEach, describe, expect, it } from "vitest";
import { appConfig } from "../config";
import { installFakeShell, reject } from "../testing/fakeShell";
import {
  deleteUploadedObject,
  REMOVAL_FAILED,
  STORAGE_NEEDS_SIGN_IN,
  STORAGE_NOT_CONFIGURED,
  storageRequestFields,
} from "./packageTransfers";

const configured = appConfig.supabase;
let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => {
  appConfig.supabase = configured;
  shell?.remove();
  shell = null;
});

describe("the shared part of a storage request", () => {
  it.each<[string, { url: string; anonKey: string } | null, string, string | null]>([
    ["no backend configured", null, "token", STORAGE_NOT_CONFIGURED],
    ["a blank token", { url: "https://b.example", anonKey: "k" }, "  ", STORAGE_NEEDS_SIGN_IN],
    ["a backend and a token", { url: "https://b.example", anonKey: "k" }, " t ", null],
  ])("%s", (_name, backend, token, message) => {
    appConfig.supabase = backend;
    if (message !== null) {
      expect(() => storageRequestFields("package", token)).toThrow(message);
      return;
    }
    expect(storageRequestFields("backup", token)).toEqual({
      target: "backup",
      supabaseUrl: "https://b.example",
      supabaseAnonKey: "k",
      accessToken: " t ",
    });
  });
});

describe("removing an uploaded object", () => {
  it("does nothing outside the desktop application", async () => {
    appConfig.supabase = null;
    await expect(deleteUploadedObject("u/p/1.ondri", "")).resolves.toBeUndefined();
  });

  it("sends the request fields with the object path, the package target unless told", async () => {
    appConfig.supabase = { url: "https://b.example", anonKey: "k" };
    shell = installFakeShell({ delete_package_object: () => null });
    await deleteUploadedObject("u/p/1.ondri", "t");
    await deleteUploadedObject("u/backup.zip", "t", "backup");
    expect(shell.calls.map((c) => c.args.request)).toEqual([
      {
        target: "package",
        supabaseUrl: "https://b.example",
        supabaseAnonKey: "k",
        accessToken: "t",
        objectPath: "u/p/1.ondri",
      },
      expect.objectContaining({ target: "backup", objectPath: "u/backup.zip" }),
    ]);
  });

  it.each<[string, { url: string; anonKey: string } | null, string, unknown, string]>([
    [
      "the core's own message",
      { url: "https://b", anonKey: "k" },
      "t",
      { code: "uploadFailed", message: "403 Forbidden: the uploaded file could not be removed." },
      "403 Forbidden: the uploaded file could not be removed.",
    ],
    [
      "a failure without a message",
      { url: "https://b", anonKey: "k" },
      "t",
      { code: "uploadFailed" },
      REMOVAL_FAILED,
    ],
    ["no backend configured", null, "t", null, STORAGE_NOT_CONFIGURED],
    ["no session", { url: "https://b", anonKey: "k" }, "", null, STORAGE_NEEDS_SIGN_IN],
  ])("passes on %s", async (_name, backend, token, failure, message) => {
    appConfig.supabase = backend;
    shell = installFakeShell({ delete_package_object: () => reject(failure) });
    await expect(deleteUploadedObject("u/p/1.ondri", token)).rejects.toThrow(message);
  });
});
