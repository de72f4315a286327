/** AddOn icons from the CurseForge media host, through the core's cache folder. */
import { isDesktopApp } from "../bridge";
import { errorMessage } from "../errors";
import { arrayOf, isString, record, type Guard } from "../shape";
import { send } from "./call";

const isDataUri: Guard<string> = (value): value is string =>
  isString(value) && value.startsWith("data:image/");

export const isAddonIcon = record({ iconUrl: isString, dataUri: isDataUri });

/** Each address that could be loaded, mapped to its picture as a data address. */
export async function loadAddonIcons(iconUrls: readonly string[]): Promise<Record<string, string>> {
  if (!isDesktopApp() || iconUrls.length === 0) return {};
  try {
    const icons = await send("load_addon_icons", { iconUrls }, arrayOf(isAddonIcon), {
      invalid: "The AddOn icon cache returned unexpected data.",
      fallback: "The AddOn icons could not be loaded.",
    });
    return Object.fromEntries(icons.map((icon) => [icon.iconUrl, icon.dataUri]));
  } catch (failure) {
    throw new Error(errorMessage(failure, "The AddOn icons could not be loaded."), {
      cause: failure,
    });
  }
}
