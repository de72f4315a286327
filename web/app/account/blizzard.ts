/**
 * The account's Battle.net connection: reading, making (in the user's
 * browser) and removing it, its expiry, the renewal of an expired sign-in in
 * the program's own sign-in window at start, and the owned characters with
 * their local cache.
 */
import { useEffect, useState, useSyncExternalStore } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { getBackendClient, isBackendConfigured } from "../backend";
import { BackendFailure, type Row } from "../backend/client";
import { isDesktopApp } from "../bridge";
import { logger } from "../logger";
import { notify } from "../notifications";
import { queryKeys } from "../queryKeys";
import {
  closeBlizzardSignin,
  isOAuthAddress,
  onBlizzardSigninFinished,
  openBlizzardSignin,
  openUrl,
  showBlizzardSignin,
} from "../commands";

export type BlizzardConnection = {
  region: string;
  battletag: string;
  connectedAt: string;
  tokenExpiresAt: string;
};

export type OwnedCharacter = {
  character: string;
  realm: string;
  level: number | null;
  className: string | null;
  classId: number | null;
  race: string | null;
  faction: string | null;
};

export type OwnedCharacterList = {
  characters: OwnedCharacter[];
  needsReconnect: boolean;
  fetchedAt: string | null;
};

export const battleNetRegions = ["eu", "us", "kr", "tw"] as const;
export type BattleNetRegion = (typeof battleNetRegions)[number];

export const OWNED_CHARACTERS_KEY = "ondri.owned-characters.v1";
export const CONNECTION_POLL_MS = 3_000;
export const BROWSER_WAIT_MS = 300_000;
export const EXPIRY_TICK_MS = 60_000;
export const SIGNIN_SHOW_AFTER_MS = 6_000;
export const OWNED_CHARACTERS_FRESH_MS = 600_000;

const CLASS_COLOURS: Record<number, string> = {
  1: "#C69B6D",
  2: "#F48CBA",
  3: "#AAD372",
  4: "#FFF468",
  5: "#FFFFFF",
  6: "#C41E3A",
  7: "#0070DD",
  8: "#3FC7EB",
  9: "#8788EE",
  10: "#00FF98",
  11: "#FF7C0A",
  12: "#A330C9",
  13: "#33937F",
};

export function classColour(classId: number | null | undefined): string | null {
  return classId === null || classId === undefined ? null : (CLASS_COLOURS[classId] ?? null);
}

export function characterKey(realm: string, character: string): string {
  return `${realm.trim().toLowerCase()}/${character.trim().toLowerCase()}`;
}

export function isBattleNetRegion(value: unknown): value is BattleNetRegion {
  return typeof value === "string" && (battleNetRegions as readonly string[]).includes(value);
}

const isRecord = (value: unknown): value is Row =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const textOrNull = (value: unknown) => value === null || typeof value === "string";
const numberOrNull = (value: unknown) =>
  value === null || (typeof value === "number" && Number.isFinite(value));

export function isOwnedCharacter(value: unknown): value is OwnedCharacter {
  return (
    isRecord(value) &&
    typeof value.character === "string" &&
    typeof value.realm === "string" &&
    numberOrNull(value.level) &&
    textOrNull(value.className) &&
    numberOrNull(value.classId) &&
    textOrNull(value.race) &&
    textOrNull(value.faction)
  );
}

/** The whole list, or nothing when one member is not a valid character. */
export function readOwnedCharacters(value: unknown): OwnedCharacter[] | null {
  if (!Array.isArray(value) || !value.every(isOwnedCharacter)) return null;
  return value.map((c) => ({
    character: c.character,
    realm: c.realm,
    level: c.level,
    className: c.className,
    classId: c.classId,
    race: c.race,
    faction: c.faction,
  }));
}

// ---------------------------------------------------------------------------
// Backend operations.

export async function readBlizzardConnection(): Promise<BlizzardConnection | null> {
  const { data, error } = await getBackendClient()
    .from("blizzard_connections")
    .select("region, battletag, connected_at, token_expires_at")
    .limit(1);
  if (error) throw new BackendFailure(error);
  if (!Array.isArray(data)) throw new Error("The connection response has an unexpected shape.");
  const row = data[0];
  if (!row) return null;
  const { region, battletag, connected_at, token_expires_at } = row;
  if (
    typeof region !== "string" ||
    typeof battletag !== "string" ||
    typeof connected_at !== "string" ||
    typeof token_expires_at !== "string"
  )
    return null;
  return { region, battletag, connectedAt: connected_at, tokenExpiresAt: token_expires_at };
}

// The secret of the sign-in under way: it goes with the request for the
// sign-in address (the backend keeps its hash) and with the claim the browser
// brings back, and never into the browser, so that only this program can
// finish the sign-in it started.
let signInSecret: string | null = null;

function randomSecret(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(32));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

export async function requestBlizzardAuthorizeUrl(region: string): Promise<string> {
  const secret = randomSecret();
  signInSecret = secret;
  const { data, error } = await getBackendClient().functions.invoke("blizzard-callback", {
    body: { region, secret },
  });
  if (error) throw error;
  if (!isRecord(data) || typeof data.authorizeUrl !== "string")
    throw new Error("The connect service returned an invalid response.");
  if (!isOAuthAddress(data.authorizeUrl))
    throw new Error("The connect service returned an unexpected sign-in address.");
  return data.authorizeUrl;
}

/**
 * Ends the sign-in this program started: the browser's claim and the secret
 * kept since the sign-in address was asked for make the connection the
 * account's. Throws when this program started no sign-in or the backend
 * refuses (a sign-in address of somebody else's).
 */
export async function finishBlizzardSignIn(claim: string): Promise<void> {
  const secret = signInSecret;
  if (secret === null)
    throw new Error(
      "This Battle.net sign-in was not started from this Ondri. Start again from Account.",
    );
  const { error } = await getBackendClient().functions.invoke("blizzard-callback", {
    body: { claim, secret },
  });
  if (error) {
    const body = await edgeFunctionErrorBody(error);
    throw new Error(body ?? "Battle.net could not be connected. Try again from Account.");
  }
  signInSecret = null;
}

async function edgeFunctionErrorBody(failure: unknown): Promise<string | null> {
  if (!isRecord(failure)) return null;
  const context = failure.context;
  if (typeof Response !== "undefined" && context instanceof Response) {
    try {
      const body: unknown = await context.clone().json();
      return isRecord(body) && typeof body.error === "string" ? body.error : null;
    } catch {
      return null;
    }
  }
  return null;
}

export async function disconnectBlizzard(): Promise<void> {
  const client = getBackendClient();
  const { data } = await client.auth.getUser();
  if (!data.user) throw new Error("Sign in before disconnecting Battle.net.");
  const { error } = await client.from("blizzard_connections").delete().eq("user_id", data.user.id);
  if (error) throw new BackendFailure(error);
}

/** The `code` of an edge function's failure answer, or null. */
export async function edgeFunctionErrorCode(failure: unknown): Promise<string | null> {
  if (!isRecord(failure)) return null;
  const context = failure.context;
  if (typeof Response !== "undefined" && context instanceof Response) {
    try {
      const body: unknown = await context.clone().json();
      return isRecord(body) && typeof body.code === "string" ? body.code : null;
    } catch {
      return null;
    }
  }
  if (isRecord(context) && isRecord(context.body) && typeof context.body.code === "string")
    return context.body.code;
  return null;
}

export function readCachedOwnedCharacters(): OwnedCharacterList | null {
  try {
    const text = window.localStorage.getItem(OWNED_CHARACTERS_KEY);
    if (text === null) return null;
    const value: unknown = JSON.parse(text);
    if (!isRecord(value)) return null;
    const characters = readOwnedCharacters(value.characters);
    if (!characters) return null;
    return {
      characters,
      needsReconnect: false,
      fetchedAt: typeof value.fetchedAt === "string" ? value.fetchedAt : null,
    };
  } catch {
    return null;
  }
}

export function cacheOwnedCharacters(characters: OwnedCharacter[], fetchedAt: string): void {
  if (characters.length === 0) return;
  try {
    window.localStorage.setItem(OWNED_CHARACTERS_KEY, JSON.stringify({ characters, fetchedAt }));
  } catch {
    // The list is fetched again next time.
  }
}

export function clearOwnedCharacters(): void {
  try {
    window.localStorage.removeItem(OWNED_CHARACTERS_KEY);
  } catch {
    // Nothing cached that could be reached.
  }
}

export async function fetchOwnedCharacters(): Promise<OwnedCharacterList> {
  const { data, error } = await getBackendClient().functions.invoke("blizzard-my-characters", {
    body: {},
  });
  if (error) {
    const code = await edgeFunctionErrorCode(error);
    if (code === "expired") {
      const cached = readCachedOwnedCharacters();
      return {
        characters: cached?.characters ?? [],
        needsReconnect: true,
        fetchedAt: cached?.fetchedAt ?? null,
      };
    }
    if (code === "not-connected") return { characters: [], needsReconnect: false, fetchedAt: null };
    throw error;
  }
  const characters = isRecord(data) ? readOwnedCharacters(data.characters) : null;
  if (!characters) throw new Error("The character service returned an invalid response.");
  const fetchedAt = new Date().toISOString();
  cacheOwnedCharacters(characters, fetchedAt);
  return { characters, needsReconnect: false, fetchedAt };
}

// ---------------------------------------------------------------------------
// The shared minute: one timer for every user of the connection hook.

let minuteListeners = new Set<() => void>();
let minuteTimer: ReturnType<typeof setInterval> | null = null;
let minuteStart = 0;

function startOfMinute(ms: number): number {
  return Math.floor(ms / 60_000) * 60_000;
}

function subscribeMinute(listener: () => void): () => void {
  if (minuteListeners.size === 0) {
    minuteStart = startOfMinute(Date.now());
    minuteTimer = setInterval(() => {
      minuteStart = startOfMinute(Date.now());
      for (const l of [...minuteListeners]) l();
    }, EXPIRY_TICK_MS);
  }
  minuteListeners.add(listener);
  return () => {
    minuteListeners.delete(listener);
    if (minuteListeners.size === 0 && minuteTimer !== null) {
      clearInterval(minuteTimer);
      minuteTimer = null;
    }
  };
}

function currentMinute(): number {
  return minuteTimer === null ? startOfMinute(Date.now()) : minuteStart;
}

/** For tests: stop the shared timer. */
export function resetMinuteTimer(): void {
  if (minuteTimer !== null) clearInterval(minuteTimer);
  minuteTimer = null;
  minuteListeners = new Set();
}

export function isConnectionExpired(
  connection: BlizzardConnection | null,
  minuteStartMs: number,
): boolean {
  if (!connection) return false;
  const expires = Date.parse(connection.tokenExpiresAt);
  return !Number.isNaN(expires) && expires <= minuteStartMs;
}

// ---------------------------------------------------------------------------
// Hooks.

export function useBlizzardConnection(enabled: boolean) {
  const client = useQueryClient();
  const configured = isBackendConfigured();
  const [waitingSince, setWaitingSince] = useState<number | null>(null);
  const minute = useSyncExternalStore(subscribeMinute, currentMinute, currentMinute);

  const connection = useQuery({
    queryKey: queryKeys.blizzardConnection(),
    queryFn: readBlizzardConnection,
    enabled: configured && enabled,
    retry: false,
    refetchInterval: (query) =>
      waitingSince !== null && !query.state.data ? CONNECTION_POLL_MS : false,
  });
  const linked = enabled ? (connection.data ?? null) : null;

  // The wait ends when the browser's time is up; a connection that turns up before
  // that ends it sooner through `linked` below.
  useEffect(() => {
    if (waitingSince === null) return;
    const timer = setTimeout(
      () => setWaitingSince(null),
      Math.max(0, waitingSince + BROWSER_WAIT_MS - Date.now()),
    );
    return () => clearTimeout(timer);
  }, [waitingSince]);

  const connect = useMutation({
    mutationFn: async (region: string) => {
      const address = await requestBlizzardAuthorizeUrl(region);
      await openUrl(address);
    },
    onSuccess: () => setWaitingSince(Date.now()),
  });

  const disconnect = useMutation({
    mutationFn: disconnectBlizzard,
    onSuccess: async () => {
      setWaitingSince(null);
      clearOwnedCharacters();
      client.removeQueries({ queryKey: queryKeys.ownedCharacters() });
      await client.invalidateQueries({ queryKey: queryKeys.blizzardConnection() });
    },
  });

  return {
    connection,
    linked,
    isExpired: isConnectionExpired(linked, minute),
    connect,
    disconnect,
    isWaitingForBrowser: waitingSince !== null && !linked,
    isUnavailable: !configured,
  };
}

let renewalAttempted = false;

/** For tests: allow another renewal in this run. */
export function resetRenewalAttempt(): void {
  renewalAttempted = false;
}

export function useBlizzardAutoRenewal({
  region,
  isExpired,
  enabled,
}: {
  region: string | null;
  isExpired: boolean;
  enabled: boolean;
}): void {
  const client = useQueryClient();
  useEffect(() => {
    if (!enabled || !isExpired || !region || !isDesktopApp() || renewalAttempted) return;
    renewalAttempted = true;
    let gone = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const stopTimer = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    };
    const unsubscribe = onBlizzardSigninFinished((payload) => {
      stopTimer();
      const status = isRecord(payload) ? payload.status : null;
      const claim = isRecord(payload) && typeof payload.claim === "string" ? payload.claim : null;
      const renewed = () => {
        void client.invalidateQueries({ queryKey: queryKeys.blizzardConnection() });
        void client.invalidateQueries({ queryKey: queryKeys.ownedCharacters() });
        logger.info("Battle.net connection renewed without asking.");
      };
      if (status === "connected") {
        renewed();
      } else if (status === "signed-in" && claim !== null) {
        finishBlizzardSignIn(claim).then(renewed, () =>
          notify.warning(
            "Battle.net could not renew itself",
            "Open Account and sign in again when you have a moment. Everything local keeps working.",
          ),
        );
      } else if (status === "failed") {
        notify.warning(
          "Battle.net could not renew itself",
          "Open Account and sign in again when you have a moment. Everything local keeps working.",
        );
      }
    });
    void (async () => {
      try {
        const address = await requestBlizzardAuthorizeUrl(region);
        if (gone) return;
        await openBlizzardSignin(address);
        if (gone) return;
        timer = setTimeout(() => {
          timer = null;
          if (gone) return;
          showBlizzardSignin().catch(() =>
            logger.warn("Could not show the Battle.net sign-in window."),
          );
          notify.info(
            "Battle.net wants you to sign in",
            "Your connection ran out overnight. The sign-in window is open.",
          );
        }, SIGNIN_SHOW_AFTER_MS);
      } catch {
        unsubscribe();
        closeBlizzardSignin().catch(() => {});
      }
    })();
    return () => {
      gone = true;
      stopTimer();
      unsubscribe();
    };
  }, [client, region, isExpired, enabled]);
}

export function useOwnedCharacters(enabled: boolean) {
  const configured = isBackendConfigured();
  const [cached] = useState(readCachedOwnedCharacters);
  const query = useQuery({
    queryKey: queryKeys.ownedCharacters(),
    queryFn: fetchOwnedCharacters,
    enabled: configured && enabled,
    retry: false,
    staleTime: OWNED_CHARACTERS_FRESH_MS,
    placeholderData: cached ?? undefined,
  });
  const list = query.data ?? readCachedOwnedCharacters();
  return {
    query,
    characters: list?.characters ?? [],
    needsReconnect: list?.needsReconnect ?? false,
    fetchedAt: list?.fetchedAt ?? null,
  };
}
