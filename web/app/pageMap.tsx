import { lazy, useEffect, type ComponentType } from "react";
import HomePage from "../pages/HomePage";
import type { PageId } from "./navigation";

type PageModule = { default: ComponentType };

const page = (load: () => Promise<PageModule>): ComponentType => lazy(load);

/**
 * Each page is its own chunk, loaded when it is first shown; the home page, the
 * one every start opens on, is part of the main bundle so the first screen
 * needs no second fetch.
 */
export const pages: Record<PageId, ComponentType> = {
  home: HomePage,
  addonsWtf: page(() => import("../pages/AddonsWtfPage")),
  profiles: page(() => import("../pages/ProfilesPage")),
  profileEditor: page(() => import("../pages/ProfileEditorPage")),
  explore: page(() => import("../pages/ExplorePage")),
  exploreProfile: page(() => import("../pages/ExploreProfilePage")),
  creatorProfile: page(() => import("../pages/CreatorProfilePage")),
  importUi: page(() => import("../pages/ImportUiPage")),
  exportUi: page(() => import("../pages/ExportUiPage")),
  cloneUi: page(() => import("../pages/CloneUiPage")),
  backups: page(() => import("../pages/BackupsPage")),
  history: page(() => import("../pages/HistoryPage")),
  account: page(() => import("../pages/AccountPage")),
  settings: page(() => import("../pages/SettingsPage")),
};

export function usePageTitle(title: string): void {
  useEffect(() => {
    document.title = `${title} | Ondri`;
  }, [title]);
}

export const MAIN_CONTENT_ID = "ondri-main-content";

export function scrollToTop(): void {
  document.getElementById(MAIN_CONTENT_ID)?.scrollTo({ top: 0 });
}

export function useScrollToTopOn(value: unknown): void {
  useEffect(() => {
    scrollToTop();
  }, [value]);
}
