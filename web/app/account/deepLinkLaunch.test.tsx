import { act, renderHook } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { initialNavigation, navigationStore } from "../navigation";
import { installFakeShell } from "../testing/fakeShell";
import { resetLaunchLinks, useDeepLinkListener } from "./deepLinks";

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => {
  shell?.remove();
  resetLaunchLinks();
});

const settle = () =>
  act(async () => {
    for (let i = 0; i < 6; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });

function mount() {
  const client = new QueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
  return renderHook(() => useDeepLinkListener(), { wrapper });
}

describe("the link that started the program", () => {
  it("opens its listing once, not again when the interface is reloaded", async () => {
    shell = installFakeShell({ "deep_link.get_current": () => ["ondri://p/clean-frames"] });
    navigationStore.setState({ ...initialNavigation });
    const first = mount();
    await settle();
    expect(navigationStore.getState().activeExploreSlug).toBe("clean-frames");
    first.unmount();

    // A reload starts the page's code afresh; the web view's session remembers.
    navigationStore.setState({ ...initialNavigation });
    resetLaunchLinks(true);
    mount();
    await settle();
    expect(navigationStore.getState().activeExploreSlug).toBeNull();
    expect(navigationStore.getState().currentPage).toBe("home");
  });
});
