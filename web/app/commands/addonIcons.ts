/** AddOn icons from the CurseForge media host, through the core's cache folder. */
import { isDesktopApp } from "../bridge";
import { errorMessage } from "../errors";
import { arrayOf, isString, record, type Guard } from "../shape";
import { commandTable } from "./call";

/** Where an icon is shown from: its cached file among the program's pages, or its bytes. */
const isIconSource: Guard<string> = (value): value is string =>
  isString(value) && (value.startsWith("/addon-icons/") || value.startsWith("data:image/"));

export const isAddonIcon = record({ iconUrl: isString, src: isIconSource });

/** The most addresses the core handles in one call; more are asked for in further calls. */
export const ICONS_PER_CALL = 100;

const NOT_LOADED = "The AddOn icons could not be loaded.";

const cache = commandTable({
  load_addon_icons: {
    guard: arrayOf(isAddonIcon),
    invalid: "The AddOn icon cache returned unexpected data.",
    fallback: NOT_LOADED,
  },
});

/** Each address that could be loaded, mapped to the source its picture is shown from. */
export async function loadAddonIcons(iconUrls: readonly string[]): Promise<Record<string, string>> {
  if (!isDesktopApp() || iconUrls.length === 0) return {};
  const loaded: Record<string, string> = {};
  try {
    for (let start = 0; start < iconUrls.length; start += ICONS_PER_CALL) {
      const batch = iconUrls.slice(start, start + ICONS_PER_CALL);
      const icons = await cache.load_addon_icons({ iconUrls: batch });
      for (const icon of icons) loaded[icon.iconUrl] = icon.src;
    }
    return loaded;
  } catch (failure) {
    throw new Error(errorMessage(failure, NOT_LOADED), {
      cause: failure,
    });
  }
}
