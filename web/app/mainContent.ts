/** The frame's scrolling area that every page is drawn in. */
export const MAIN_CONTENT_ID = "ondri-main-content";

let scrollAsked = false;

/**
 * Scrolls the page area back to its top, as a wizard does on opening another step, from the next
 * frame's animation callbacks. A scroll lays the page out at once: asked for from an effect, it
 * would lay out the new step, and again the frame after what its effects change; from the frame,
 * it lays out what that frame draws anyway. Several asks in one frame scroll once.
 */
export function scrollToTop(): void {
  const scroll = () => {
    scrollAsked = false;
    document.getElementById(MAIN_CONTENT_ID)?.scrollTo({ top: 0 });
  };
  if (scrollAsked) return;
  scrollAsked = true;
  requestAnimationFrame(scroll);
}
