/** The frame's scrolling area that every page is drawn in. */
export const MAIN_CONTENT_ID = "ondri-main-content";

/** Scrolls the page area back to its top, as a wizard does on opening another step. */
export function scrollToTop(): void {
  document.getElementById(MAIN_CONTENT_ID)?.scrollTo({ top: 0 });
}
