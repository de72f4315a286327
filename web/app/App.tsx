import { startTransition, useEffect, useState } from "react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { ErrorBoundary } from "./ErrorBoundary";
import { Frame } from "./frame/Frame";
import { navigationStore, type PageId } from "./navigation";
import { pages } from "./pageMap";
import { scrollToTop } from "./mainContent";
import { AuthProvider } from "./session";

/**
 * The page of `currentPage`, switched in a transition: while a page's chunk is still on its way
 * the page before it stays on screen, instead of the loading fallback flashing up and holding the
 * finished page back.
 */
export function CurrentPage() {
  const [shown, setShown] = useState<PageId>(() => navigationStore.getState().currentPage);
  useEffect(() => {
    const follow = (page: PageId) => startTransition(() => setShown(page));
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
          <Frame>
            <CurrentPage />
          </Frame>
        </AuthProvider>
      </QueryClientProvider>
    </ErrorBoundary>
  );
}
