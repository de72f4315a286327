/** Library records and stores for the tests of the library, its sync and the pages that show it. */
import type { LibraryStore, SavedProfile, StoredLibrary } from "../sharing/profile";

/** A valid library record as the store holds it. */
export function savedProfile(more: Partial<SavedProfile> & { id: string }): SavedProfile {
  return {
    name: "Healer",
    version: "1.0.0",
    summary: "",
    description: "",
    changelog: "",
    tags: [],
    screenshotPaths: [],
    bannerPath: null,
    coverCrop: null,
    bannerCrop: null,
    highlights: [],
    content: null,
    exports: [],
    createdAt: "2025-01-01T10:00:00.000Z",
    updatedAt: "2025-01-01T10:00:00.000Z",
    ...more,
  };
}

export const storedLibrary = (profiles: unknown[]) => ({ schemaVersion: 1, profiles });

/** The store file of one PC, in memory; `failNext` makes the next read or write fail. */
export type MemoryLibraryStore = LibraryStore & {
  value: unknown;
  writes: number;
  failNext: { on: "read" | "write"; message: string } | null;
};

export function memoryLibraryStore(initial: unknown = null): MemoryLibraryStore {
  const store: MemoryLibraryStore = {
    value: initial,
    writes: 0,
    failNext: null,
    check() {},
    async read(): Promise<unknown> {
      if (store.failNext?.on === "read") {
        const { message } = store.failNext;
        store.failNext = null;
        throw new Error(message);
      }
      return structuredClone(store.value);
    },
    async write(value: StoredLibrary) {
      if (store.failNext?.on === "write") {
        const { message } = store.failNext;
        store.failNext = null;
        throw new Error(message);
      }
      store.writes += 1;
      store.value = structuredClone(value);
    },
  };
  return store;
}

/** The shell's key-value store files in memory, as the fake shell's store handlers. */
export function kvFiles(initial: Record<string, Record<string, unknown>> = {}) {
  const files: Record<string, Record<string, unknown>> = structuredClone(initial);
  return {
    files,
    handlers: {
      "store.get": (args: Record<string, unknown>) =>
        structuredClone(files[args.path as string]?.[args.key as string] ?? null),
      "store.set": (args: Record<string, unknown>) => {
        (files[args.path as string] ??= {})[args.key as string] = structuredClone(args.value);
        return null;
      },
      "store.save": () => null,
    },
  };
}
