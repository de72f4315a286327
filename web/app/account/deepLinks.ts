/**
 * Links of the scheme `ondri`: the end of a Battle.net connection made in the
 * browser, and an invitation to open a published UI by its link name.
 */
import { useEffect } from "react";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { isBackendConfigured } from "../backend";
import { isDesktopApp } from "../bridge";
import { siteAddresses } from "../config";
import { navigationStore } from "../navigation";
import { notify } from "../notifications";
import { queryKeys } from "../queryKeys";
import {
  finishBlizzardSignIn,
  isConnectionExpired,
  readBlizzardConnection,
  type BlizzardConnection,
} from "./blizzard";
import { launchLinks, onDeepLinks } from "../commands";

export type DeepLink =
  | { kind: "blizzardConnected" }
  | { kind: "blizzardSignedIn"; claim: string }
  | { kind: "blizzardFailed"; message: string | null }
  | { kind: "openUi"; slug: string };

export const listingSlugPattern = /^[a-z0-9][a-z0-9-]{0,80}$/;
export const DEEP_LINK_MESSAGE_LIMIT = 160;

export function deepLinkMessage(url: URL): string | null {
  const message = url.searchParams.get("message")?.trim() ?? "";
  return message === "" ? null : message.slice(0, DEEP_LINK_MESSAGE_LIMIT);
}

export function parseDeepLink(text: string): DeepLink | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== "ondri:") return null;
  const pieces = url.pathname.split("/").filter((p) => p !== "");
  const host = url.hostname;
  const target = (host !== "" ? host : (pieces[0] ?? "")).toLowerCase();
  const rest = host !== "" ? pieces : pieces.slice(1);
  if (target === "blizzard" || target === "battlenet") {
    const status = url.searchParams.get("status");
    if (status === "connected") return { kind: "blizzardConnected" };
    const claim = url.searchParams.get("claim") ?? "";
    if (status === "signed-in" && claim !== "") return { kind: "blizzardSignedIn", claim };
    if (status === "failed") return { kind: "blizzardFailed", message: deepLinkMessage(url) };
    return null;
  }
  if (target === "ui" || target === "p") {
    const slug = rest.join("/").toLowerCase();
    return listingSlugPattern.test(slug) ? { kind: "openUi", slug } : null;
  }
  return null;
}

export function shareLinkFor(slug: string): string {
  return `${siteAddresses.site}/p/${slug}`;
}

export function slugFromWebLink(
  text: string,
  hosts: readonly string[] = siteAddresses.hosts,
): string | null {
  const withScheme = /^https?:\/\//i.test(text) ? text : `https://${text}`;
  let url: URL;
  try {
    url = new URL(withScheme);
  } catch {
    return null;
  }
  if (!hosts.includes(url.hostname.toLowerCase())) return null;
  const pieces = url.pathname.split("/").filter((p) => p !== "");
  if (pieces.length !== 2 || pieces[0]!.toLowerCase() !== "p") return null;
  const slug = pieces[1]!.toLowerCase();
  return listingSlugPattern.test(slug) ? slug : null;
}

export function slugFromShareInput(
  text: string,
  hosts: readonly string[] = siteAddresses.hosts,
): string | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  if (trimmed.includes(":") || trimmed.includes("/")) {
    const link = parseDeepLink(trimmed);
    if (link) return link.kind === "openUi" ? link.slug : null;
    return slugFromWebLink(trimmed, hosts);
  }
  const slug = trimmed.toLowerCase();
  return listingSlugPattern.test(slug) ? slug : null;
}

/**
 * A "connected" link can come from any page, so it is announced only once the
 * connection read afresh from the account is linked.
 */
async function connected(client: QueryClient): Promise<void> {
  await client.invalidateQueries({ queryKey: queryKeys.ownedCharacters() });
  if (!isBackendConfigured()) return;
  await client.invalidateQueries({ queryKey: queryKeys.blizzardConnection() });
  let connection: BlizzardConnection | null;
  try {
    connection = await client.fetchQuery({
      queryKey: queryKeys.blizzardConnection(),
      queryFn: readBlizzardConnection,
      staleTime: 0,
      retry: false,
    });
  } catch {
    return;
  }
  if (connection && !isConnectionExpired(connection, Date.now())) {
    notify.success(
      "Battle.net connected",
      "Your characters are being read now — you can close the browser tab.",
    );
  }
}

/**
 * Carries out one link. A "signed-in" link is finished with the secret of the
 * sign-in this program started; another program's sign-in connects nothing.
 */
export async function handleDeepLink(text: string, client: QueryClient): Promise<void> {
  const link = parseDeepLink(text);
  if (!link) return;
  switch (link.kind) {
    case "blizzardSignedIn":
      if (!isBackendConfigured()) return;
      try {
        await finishBlizzardSignIn(link.claim);
      } catch (failure) {
        notify.error(
          "Battle.net could not be connected",
          failure instanceof Error ? failure.message : "Nothing was saved. Try again from Account.",
        );
        return;
      }
      await connected(client);
      return;
    case "blizzardConnected":
      await connected(client);
      return;
    case "blizzardFailed":
      notify.error(
        "Battle.net could not be connected",
        link.message ?? "Nothing was saved. Try again from Account.",
      );
      return;
    case "openUi":
      navigationStore.getState().openPublishedProfile(link.slug);
  }
}

let launchLinksHandled = false;

/**
 * For tests: the next listener handles the launch links again; with `reload`, only the page's
 * memory is lost, as in a reload, and the web view's session still remembers.
 */
export function resetLaunchLinks(reload = false): void {
  launchLinksHandled = false;
  if (reload) return;
  try {
    window.sessionStorage.removeItem(LAUNCH_LINKS_KEY);
  } catch {
    // Nothing kept, nothing to forget.
  }
}

/** Mounted once by the window frame: the launch links (once per run), then every hand-over. */
/**
 * Set in the web view's session once the links that started the program were handled: a reload of
 * the interface finds the same launch links again, and must not open their listing once more.
 */
export const LAUNCH_LINKS_KEY = "ondri.launch-links-handled.v1";

function launchLinksDone(): boolean {
  if (launchLinksHandled) return true;
  try {
    return window.sessionStorage.getItem(LAUNCH_LINKS_KEY) === "1";
  } catch {
    return false;
  }
}

function markLaunchLinksDone(): void {
  launchLinksHandled = true;
  try {
    window.sessionStorage.setItem(LAUNCH_LINKS_KEY, "1");
  } catch {
    // Without session storage only a reload can repeat them.
  }
}

export function useDeepLinkListener(): void {
  const client = useQueryClient();
  useEffect(() => {
    if (!isDesktopApp()) return;
    let gone = false;
    const firstMount = !launchLinksDone();
    markLaunchLinksDone();
    const handle = (links: string[]) => {
      for (const link of links) void handleDeepLink(link, client).catch(() => {});
    };
    if (firstMount) {
      launchLinks().then(
        (links) => {
          if (!gone) handle(links);
        },
        () => {},
      );
    }
    let unsubscribe: () => void = () => {};
    try {
      unsubscribe = onDeepLinks(handle);
    } catch {
      // Without the event the program has no later hand-overs this run.
    }
    return () => {
      gone = true;
      unsubscribe();
    };
  }, [client]);
}
