import { useEffect } from "react";

/** Names the window after the page on screen: "<title> | Ondri". */
export function usePageTitle(title: string): void {
  useEffect(() => {
    document.title = `${title} | Ondri`;
  }, [title]);
}
