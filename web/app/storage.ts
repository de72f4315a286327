/**
 * Writes of the player's own data to the web view's local storage (the history, the settings).
 * Local storage is one small quota for everything the page keeps there; when it is full, what can
 * be rebuilt (lookups the catalog repeats, identities the next identification finds again) makes
 * room for what cannot, and a write that still fails is reported to its caller instead of being
 * lost without a word.
 */

const rebuildable = new Set<string>();

/** Keys beginning with `prefix` hold data that can be fetched or worked out again. */
export function registerRebuildableStorage(prefix: string): void {
  rebuildable.add(prefix);
}

function freeRebuildable(storage: Storage): boolean {
  const keys: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key !== null && [...rebuildable].some((prefix) => key.startsWith(prefix))) keys.push(key);
  }
  for (const key of keys) storage.removeItem(key);
  return keys.length > 0;
}

/** The reason as the player reads it. */
function failure(what: string, error: unknown): Error {
  const full =
    error instanceof DOMException &&
    (error.name === "QuotaExceededError" || error.name === "NS_ERROR_DOM_QUOTA_REACHED");
  return new Error(
    full
      ? `${what} could not be saved: this window's storage is full.`
      : `${what} could not be saved: ${error instanceof Error ? error.message : String(error)}`,
    { cause: error },
  );
}

/**
 * Stores `text` under `key`; a full storage first gives up what can be rebuilt. Throws an error
 * that names `what` ("Your history") when the text could still not be stored.
 */
export function storePlayerData(key: string, text: string, what: string): void {
  let storage: Storage;
  try {
    storage = window.localStorage;
  } catch (error) {
    throw failure(what, error);
  }
  try {
    storage.setItem(key, text);
    return;
  } catch (error) {
    let freed = false;
    try {
      freed = freeRebuildable(storage);
    } catch {
      // Nothing could be freed; the first failure is the one to tell.
    }
    if (!freed) throw failure(what, error);
  }
  try {
    storage.setItem(key, text);
  } catch (error) {
    throw failure(what, error);
  }
}
