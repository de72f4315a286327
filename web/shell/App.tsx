import { startTransition, useEffect, useState } from "react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { ErrorBoundary } from "./ErrorBoundary";
import { Frame } from "./frame/Frame";
import { InstalledUiRecorder } from "../hooks/InstalledUiRecorder";
import { StrayUploadCleaner } from "../app/sharing/StrayUploadCleaner";
import { navigationStore, type PageId } from "../app/navigation";
import { pages, type LoadablePage } from "./pageMap";
import { scrollToTop } from "../app/mainContent";
import { AuthProvider } from "../app/session";

/**
 * The page of `currentPage`. A page whose chunk is still on its way is switched to in a
 * transition: the page before it stays on screen, instead of the loading fallback flashing up and
 * holding the finished page back. A page whose chunk is in is shown at once, in one pass: a
 * transition would only cut its drawing into slices with frames of the old page between them.
 */
export function CurrentPage() {
  const [shown, setShown] = useState<PageId>(() => navigationStore.getState().currentPage);
  useEffect(() => {
    const follow = (page: PageId) => {
      const loadable = pages[page] as Partial<LoadablePage>;
      if (loadable.loaded === false) startTransition(() => setShown(page));
      else setShown(page);
    };
    follow(navigationStore.getState().currentPage);
    return navigationStore.subscribe((state) => follow(state.currentPage));
  }, []);
  useEffect(() => scrollToTop(), [shown]);
  const Page = pages[shown];
  return <Page />;
}

export function App({ client }: { client: QueryClient }) {
  return (
    <ErrorBoundary>
      <QueryClientProvider client={client}>
        <AuthProvider>
          <InstalledUiRecorder />
          <StrayUploadCleaner />
          <Frame>
            <CurrentPage />
          </Frame>
        </AuthProvider>
      </QueryClientProvider>
    </ErrorBoundary>
  );
}
