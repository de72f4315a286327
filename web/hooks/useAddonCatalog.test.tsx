/** The icons of identified AddOns: loaded once identification has ended, built-in pictures first. */
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell } from "../app/testing/fakeShell";
import type { AddonIdentityMap } from "../app/addons/addonIdentity";
import { knownIcon } from "../app/addons/knownAddons";
import { useAddonIcons } from "./useAddonCatalog";

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => {
  shell?.remove();
  shell = null;
});

const MEDIA = "https://media.forgecdn.net/avatars/1/dbm.png";
const identities: AddonIdentityMap = {
  dbmcore: {
    directoryName: "DBM-Core",
    projectId: 3358,
    name: "Deadly Boss Mods",
    websiteUrl: null,
    iconUrl: MEDIA,
  },
  archontooltip: {
    directoryName: "ArchonTooltip",
    projectId: null,
    name: "Archon",
    websiteUrl: null,
    iconUrl: knownIcon("ArchonTooltip"),
  },
  loose: { directoryName: "Loose", projectId: null, name: null, websiteUrl: null, iconUrl: null },
};

function wrapper({ children }: { children: ReactNode }) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

describe("AddOn icons", () => {
  it("waits for the identification, then maps each folder to its picture", async () => {
    shell = installFakeShell({
      load_addon_icons: (args) =>
        (args.iconUrls as string[])
          .filter((url) => url.startsWith("https://"))
          .map((iconUrl) => ({ iconUrl, src: "/addon-icons/0123456789abcdef.png" })),
    });
    const { result, rerender } = renderHook(
      ({ identifying }) => useAddonIcons(identities, identifying),
      { wrapper, initialProps: { identifying: true } },
    );
    expect(result.current).toEqual({ archontooltip: knownIcon("ArchonTooltip") });
    await new Promise((r) => setTimeout(r, 20));
    expect(shell.calls).toEqual([]);

    rerender({ identifying: false });
    await waitFor(() =>
      expect(result.current["dbm-core"]).toBe("/addon-icons/0123456789abcdef.png"),
    );
    // The built-in picture's address is sent too (the core skips what is not on the media host).
    expect(shell.calls.map((c) => c.args.iconUrls)).toEqual([
      [MEDIA, knownIcon("ArchonTooltip")].sort(),
    ]);
    expect(Object.keys(result.current).sort()).toEqual(["archontooltip", "dbm-core"]);
  });

  it("asks for many icons a hundred at a time and shows cached and inline pictures", async () => {
    const many: AddonIdentityMap = {};
    for (let i = 0; i < 250; i++)
      many[`addon${i}`] = {
        directoryName: `Addon${i}`,
        projectId: i,
        name: null,
        websiteUrl: null,
        iconUrl: `https://media.forgecdn.net/avatars/${String(i).padStart(3, "0")}.png`,
      };
    shell = installFakeShell({
      load_addon_icons: (args) =>
        (args.iconUrls as string[]).map((iconUrl, i) => ({
          iconUrl,
          src: i === 0 ? "data:image/png;base64,AAAA" : "/addon-icons/0123456789abcdef.png",
        })),
    });
    const { result } = renderHook(() => useAddonIcons(many), { wrapper });
    await waitFor(() => expect(Object.keys(result.current)).toHaveLength(250));
    expect(shell.calls.map((c) => (c.args.iconUrls as string[]).length)).toEqual([100, 100, 50]);
    expect(result.current["addon0"]).toBe("data:image/png;base64,AAAA");
    expect(result.current["addon1"]).toBe("/addon-icons/0123456789abcdef.png");
  });

  it("keeps only the built-in pictures when the icon cache fails", async () => {
    shell = installFakeShell({
      load_addon_icons: () => ({ ok: false, error: "cache unavailable" }),
    });
    const { result } = renderHook(() => useAddonIcons(identities), { wrapper });
    await waitFor(() => expect(shell!.calls).toHaveLength(1));
    expect(result.current).toEqual({ archontooltip: knownIcon("ArchonTooltip") });
  });
});
