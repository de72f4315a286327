import { createElement, lazy, useState, type ComponentType } from "react";
import HomePage from "../pages/HomePage";
import type { PageId } from "../app/navigation";

type PageModule = { default: ComponentType };

/** A page whose code is its own chunk: loaded on first display, or earlier by `preload`. */
export type LoadablePage = ComponentType & {
  preload(): Promise<void>;
  /** Whether the chunk is in, so that showing the page waits for nothing. */
  readonly loaded: boolean;
};

export function loadablePage(load: () => Promise<PageModule>): LoadablePage {
  let component: ComponentType | null = null;
  let loading: Promise<void> | null = null;
  const preload = (): Promise<void> => {
    loading ??= load().then(
      (module) => {
        component = module.default;
      },
      (error: unknown) => {
        // A chunk that failed to arrive is asked for again on the next try.
        loading = null;
        throw error;
      },
    );
    return loading;
  };
  const Lazy = lazy(() => preload().then(() => ({ default: component! })));
  // Decided once per display: a page that mounted through the lazy wrapper keeps it, so that
  // its state survives the chunk arriving.
  function Page() {
    const [shown] = useState<ComponentType>(() => component ?? Lazy);
    return createElement(shown);
  }
  // The getter goes on the page itself: Object.assign would copy only its first value.
  const loadable = Object.assign(Page, { preload, loaded: false });
  Object.defineProperty(loadable, "loaded", { get: () => component !== null });
  return loadable;
}

/**
 * Each page is its own chunk, loaded when it is first shown or once the first screen has settled
 * (`preloadPages`); the home page, the one every start opens on, is part of the main bundle so the
 * first screen needs no second fetch.
 */
export const lazyPages = {
  addonsWtf: loadablePage(() => import("../pages/AddonsWtfPage")),
  profiles: loadablePage(() => import("../pages/ProfilesPage")),
  backups: loadablePage(() => import("../pages/BackupsPage")),
  history: loadablePage(() => import("../pages/HistoryPage")),
  settings: loadablePage(() => import("../pages/SettingsPage")),
  importUi: loadablePage(() => import("../pages/ImportUiPage")),
  exportUi: loadablePage(() => import("../pages/ExportUiPage")),
  cloneUi: loadablePage(() => import("../pages/CloneUiPage")),
  profileEditor: loadablePage(() => import("../pages/ProfileEditorPage")),
  explore: loadablePage(() => import("../pages/ExplorePage")),
  exploreProfile: loadablePage(() => import("../pages/ExploreProfilePage")),
  creatorProfile: loadablePage(() => import("../pages/CreatorProfilePage")),
  account: loadablePage(() => import("../pages/AccountPage")),
} satisfies Record<Exclude<PageId, "home">, LoadablePage>;

export const pages: Record<PageId, ComponentType> = { home: HomePage, ...lazyPages };

/** Every page's chunk, one after another, in the order of `lazyPages` (the likeliest first). */
export async function preloadPages(): Promise<void> {
  for (const loadable of Object.values(lazyPages)) {
    try {
      await loadable.preload();
    } catch {
      // Loaded again when the page is opened, which then shows what went wrong.
    }
  }
}
