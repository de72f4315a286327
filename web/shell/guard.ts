/** Keeps the browser's context menu and element dragging out of the desktop window. */
const ALLOWED = 'input, textarea, [contenteditable="true"], .selectable';

function allowed(target: EventTarget | null): boolean {
  const element =
    target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  return element?.closest(ALLOWED) != null;
}

export function installContextMenuGuard(doc: Document = document): () => void {
  const cancel = (event: Event) => {
    if (!allowed(event.target)) event.preventDefault();
  };
  doc.addEventListener("contextmenu", cancel);
  doc.addEventListener("dragstart", cancel);
  return () => {
    doc.removeEventListener("contextmenu", cancel);
    doc.removeEventListener("dragstart", cancel);
  };
}
