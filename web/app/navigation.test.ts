import { beforeEach, describe, expect, it } from "vitest";
import {
  HISTORY_LIMIT,
  PAGE_IDS,
  initialNavigation,
  installNavigationShortcuts,
  navigationStore,
  type PageId,
} from "./navigation";

const nav = () => navigationStore.getState();
const visit = (...pages: PageId[]) => pages.forEach((page) => nav().setCurrentPage(page));

beforeEach(() => navigationStore.setState({ ...initialNavigation, history: ["home"] }));

describe("navigation history", () => {
  it.each<[string, () => void, PageId, PageId[], number]>([
    [
      "opening the page shown adds nothing",
      () => visit("backups", "backups"),
      "backups",
      ["home", "backups"],
      1,
    ],
    [
      "back then a new page drops the forward entries",
      () => {
        visit("backups", "explore");
        nav().goBack();
        visit("settings");
      },
      "settings",
      ["home", "backups", "settings"],
      2,
    ],
    [
      "forward after a new page does nothing",
      () => {
        visit("backups");
        nav().goBack();
        visit("history");
        nav().goForward();
      },
      "history",
      ["home", "history"],
      1,
    ],
    [
      "back at the first entry does nothing",
      () => {
        nav().goBack();
        nav().goBack();
      },
      "home",
      ["home"],
      0,
    ],
    [
      "back and forward move without changing the list",
      () => {
        visit("backups", "explore");
        nav().goBack();
        nav().goBack();
        nav().goForward();
      },
      "backups",
      ["home", "backups", "explore"],
      1,
    ],
  ])("%s", (_name, act, current, history, index) => {
    act();
    expect(nav().currentPage).toBe(current);
    expect(nav().history).toEqual(history);
    expect(nav().historyIndex).toBe(index);
  });

  it("keeps the last 50 of 60 page changes, and Back stops at the oldest", () => {
    for (let i = 0; i < 60; i += 1) visit(PAGE_IDS[(i % (PAGE_IDS.length - 1)) + 1] as PageId);
    expect(nav().history).toHaveLength(HISTORY_LIMIT);
    const oldest = nav().history[0];
    for (let i = 0; i < 70; i += 1) nav().goBack();
    expect(nav().historyIndex).toBe(0);
    expect(nav().currentPage).toBe(oldest);
  });

  it("openers set their field, then move", () => {
    nav().openPublishedProfile("elvui-clean");
    nav().openBackup("/b/x.zip");
    nav().goBack();
    expect(nav().currentPage).toBe("exploreProfile");
    expect(nav().activeExploreSlug).toBe("elvui-clean");
    nav().openProfileEditor("ui-1");
    expect(nav().pendingEditorStep).toBeNull();
  });
});

describe("navigation shortcuts", () => {
  it.each<[string, KeyboardEventInit, PageId]>([
    ["Alt+Left goes back", { key: "ArrowLeft", altKey: true }, "home"],
    ["Alt+Shift+Left is ignored", { key: "ArrowLeft", altKey: true, shiftKey: true }, "backups"],
    ["Ctrl+Alt+Left is ignored", { key: "ArrowLeft", altKey: true, ctrlKey: true }, "backups"],
    ["Left alone is ignored", { key: "ArrowLeft" }, "backups"],
  ])("%s", (_name, init, expected) => {
    const remove = installNavigationShortcuts();
    visit("backups");
    window.dispatchEvent(new KeyboardEvent("keydown", { ...init, cancelable: true }));
    expect(nav().currentPage).toBe(expected);
    remove();
  });

  it("the mouse's back and forward buttons move too", () => {
    const remove = installNavigationShortcuts();
    visit("backups");
    window.dispatchEvent(new MouseEvent("mouseup", { button: 3 }));
    expect(nav().currentPage).toBe("home");
    window.dispatchEvent(new MouseEvent("mouseup", { button: 4 }));
    expect(nav().currentPage).toBe("backups");
    remove();
  });
});
