import { create } from "zustand";

export const PAGE_IDS = [
  "home",
  "addonsWtf",
  "profiles",
  "profileEditor",
  "explore",
  "exploreProfile",
  "creatorProfile",
  "importUi",
  "exportUi",
  "cloneUi",
  "backups",
  "history",
  "account",
  "settings",
] as const;

export type PageId = (typeof PAGE_IDS)[number];

export type CharacterSelection = { accountName: string; realmName: string; characterName: string };

export const HISTORY_LIMIT = 50;

type NavigationFields = {
  currentPage: PageId;
  history: PageId[];
  historyIndex: number;
  addonDataTab: string;
  /** The tab My UIs opens on when a notice elsewhere sent the player there; taken once. */
  pendingProfilesTab: string | null;
  sidebarCollapsed: boolean;
  pendingImportPath: string | null;
  pendingImportListing: Record<string, unknown> | null;
  activeProfileId: string | null;
  cloneSourceCharacter: CharacterSelection | null;
  focusedBackupPath: string | null;
  activeExploreSlug: string | null;
  pendingEditorStep: string | null;
  activeCreatorId: string | null;
};

type NavigationActions = {
  setCurrentPage(page: PageId): void;
  goBack(): void;
  goForward(): void;
  toggleSidebar(): void;
  setAddonDataTab(tab: string): void;
  /** Opens My UIs on one of its tabs. */
  openProfilesTab(tab: string): void;
  setPendingProfilesTab(tab: string | null): void;
  setPendingImportPath(path: string | null): void;
  setPendingImportListing(listing: Record<string, unknown> | null): void;
  setActiveProfileId(id: string | null): void;
  setCloneSourceCharacter(character: CharacterSelection | null): void;
  setFocusedBackupPath(path: string | null): void;
  setPendingEditorStep(step: string | null): void;
  openCloneUi(character: CharacterSelection | null): void;
  openBackup(path: string | null): void;
  openPublishedProfile(slug: string): void;
  openCreatorProfile(id: string): void;
  openProfileEditor(id: string | null, step?: string | null): void;
};

export type NavigationState = NavigationFields & NavigationActions;

export const initialNavigation: NavigationFields = {
  currentPage: "home",
  history: ["home"],
  historyIndex: 0,
  addonDataTab: "addons",
  pendingProfilesTab: null,
  sidebarCollapsed: false,
  pendingImportPath: null,
  pendingImportListing: null,
  activeProfileId: null,
  cloneSourceCharacter: null,
  focusedBackupPath: null,
  activeExploreSlug: null,
  pendingEditorStep: null,
  activeCreatorId: null,
};

export const navigationStore = create<NavigationState>()((set, get) => ({
  ...initialNavigation,
  setCurrentPage(page) {
    const { currentPage, history, historyIndex } = get();
    if (page === currentPage) return;
    const next = [...history.slice(0, historyIndex + 1), page].slice(-HISTORY_LIMIT);
    set({ currentPage: page, history: next, historyIndex: next.length - 1 });
  },
  goBack() {
    const { history, historyIndex } = get();
    if (historyIndex <= 0) return;
    const page = history[historyIndex - 1];
    if (page !== undefined) set({ currentPage: page, historyIndex: historyIndex - 1 });
  },
  goForward() {
    const { history, historyIndex } = get();
    if (historyIndex >= history.length - 1) return;
    const page = history[historyIndex + 1];
    if (page !== undefined) set({ currentPage: page, historyIndex: historyIndex + 1 });
  },
  toggleSidebar: () => set((state) => ({ sidebarCollapsed: !state.sidebarCollapsed })),
  setAddonDataTab: (addonDataTab) => set({ addonDataTab }),
  setPendingProfilesTab: (pendingProfilesTab) => set({ pendingProfilesTab }),
  openProfilesTab: (tab) => {
    set({ pendingProfilesTab: tab });
    get().setCurrentPage("profiles");
  },
  setPendingImportPath: (pendingImportPath) => set({ pendingImportPath }),
  setPendingImportListing: (pendingImportListing) => set({ pendingImportListing }),
  setActiveProfileId: (activeProfileId) => set({ activeProfileId }),
  setCloneSourceCharacter: (cloneSourceCharacter) => set({ cloneSourceCharacter }),
  setFocusedBackupPath: (focusedBackupPath) => set({ focusedBackupPath }),
  setPendingEditorStep: (pendingEditorStep) => set({ pendingEditorStep }),
  openCloneUi(character) {
    set({ cloneSourceCharacter: character });
    get().setCurrentPage("cloneUi");
  },
  openBackup(path) {
    set({ focusedBackupPath: path });
    get().setCurrentPage("backups");
  },
  openPublishedProfile(slug) {
    set({ activeExploreSlug: slug });
    get().setCurrentPage("exploreProfile");
  },
  openCreatorProfile(id) {
    set({ activeCreatorId: id });
    get().setCurrentPage("creatorProfile");
  },
  openProfileEditor(id, step = null) {
    set({ activeProfileId: id, pendingEditorStep: step ?? null });
    get().setCurrentPage("profileEditor");
  },
}));

export const useNavigation = navigationStore;

/** Alt+arrows and the mouse's back and forward buttons move through the history. */
export function installNavigationShortcuts(target: Window = window): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (event.key === "ArrowLeft") {
      event.preventDefault();
      navigationStore.getState().goBack();
    } else if (event.key === "ArrowRight") {
      event.preventDefault();
      navigationStore.getState().goForward();
    }
  };
  const onMouseUp = (event: MouseEvent) => {
    if (event.button === 3) navigationStore.getState().goBack();
    else if (event.button === 4) navigationStore.getState().goForward();
  };
  target.addEventListener("keydown", onKey);
  target.addEventListener("mouseup", onMouseUp);
  return () => {
    target.removeEventListener("keydown", onKey);
    target.removeEventListener("mouseup", onMouseUp);
  };
}
