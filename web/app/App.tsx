import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { ErrorBoundary } from "./ErrorBoundary";
import { Frame } from "./frame/Frame";
import { navigationStore } from "./navigation";
import { pages } from "./pageMap";
import { AuthProvider } from "./session";

function CurrentPage() {
  const currentPage = navigationStore((s) => s.currentPage);
  const Page = pages[currentPage];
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
