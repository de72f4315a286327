import { describe, expect, it } from "vitest";
import { createClient } from "@supabase/supabase-js";
import { asBackendLibrary, lazyClient } from "./lazy";
import type { BackendClient } from "./client";

/** The real library, with its network replaced by a recorder that answers an empty list. */
function recorded(): {
  client: BackendClient;
  requests: { method: string; url: URL; body: unknown; prefer: string | null }[];
} {
  const requests: { method: string; url: URL; body: unknown; prefer: string | null }[] = [];
  const fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(
      typeof input === "string" ? input : input instanceof URL ? input.href : input.url,
    );
    const headers = new Headers(init?.headers);
    requests.push({
      method: init?.method ?? "GET",
      url,
      body: typeof init?.body === "string" ? (JSON.parse(init.body) as unknown) : null,
      prefer: headers.get("prefer"),
    });
    return new Response("[]", { status: 200, headers: { "content-type": "application/json" } });
  };
  const client = lazyClient(async () =>
    asBackendLibrary(
      createClient("https://project.supabase.co", "sb_publishable_test", {
        global: { fetch },
        auth: { persistSession: false, autoRefreshToken: false },
      }),
    ),
  );
  return { client, requests };
}

describe("requests replayed onto the service's library", () => {
  it("reads with filters, the class filter's or, full-text search, order and limit", async () => {
    const { client, requests } = recorded();
    await client
      .from("published_profiles")
      .select("id, slug")
      .eq("visibility", "public")
      .or('is_class_specific.eq.false,tags.cs.{"Priest"}')
      .contains("tags", ["Mythic+"])
      .textSearch("search_document", "clean frames", { type: "websearch", config: "simple" })
      .order("published_at", { ascending: false, nullsFirst: false })
      .limit(24);
    const url = requests[0]!.url;
    expect(url.pathname).toBe("/rest/v1/published_profiles");
    expect(url.searchParams.get("select")).toBe("id,slug");
    expect(url.searchParams.get("visibility")).toBe("eq.public");
    expect(url.searchParams.get("or")).toBe('(is_class_specific.eq.false,tags.cs.{"Priest"})');
    expect(url.searchParams.get("tags")).toBe("cs.{Mythic+}");
    expect(url.searchParams.get("search_document")).toBe("wfts(simple).clean frames");
    expect(url.searchParams.get("order")).toBe("published_at.desc.nullslast");
    expect(url.searchParams.get("limit")).toBe("24");
  });

  it("upserts on a key, ignoring or merging duplicates, and asks rows back only when told", async () => {
    const { client, requests } = recorded();
    await client
      .from("saved_profiles")
      .upsert(
        { user_id: "u", profile_id: "p" },
        { onConflict: "user_id,profile_id", ignoreDuplicates: true },
      );
    await client
      .from("user_profiles")
      .upsert({ user_id: "u", display_name: "A" }, { onConflict: "user_id" })
      .select("user_id");
    expect(
      requests.map((r) => [r.method, r.url.searchParams.get("on_conflict"), r.prefer]),
    ).toEqual([
      ["POST", "user_id,profile_id", expect.stringContaining("resolution=ignore-duplicates")],
      ["POST", "user_id", expect.stringContaining("return=representation")],
    ]);
    expect(requests[1]!.prefer).toContain("resolution=merge-duplicates");
    expect(requests[0]!.prefer).not.toContain("return=representation");
  });

  it("updates and deletes with their filters, and calls procedures with named arguments", async () => {
    const { client, requests } = recorded();
    await client.from("user_profiles").update({ display_name: "B" }).eq("user_id", "u");
    await client.from("blizzard_connections").delete().eq("user_id", "u");
    await client.rpc("listing_updates", { p_slugs: ["a", "b"] });
    await client.from("user_settings").select("user_id").in("user_id", ["u", "v"]).maybeSingle();
    expect(requests.map((r) => [r.method, r.url.pathname, r.url.search])).toEqual([
      ["PATCH", "/rest/v1/user_profiles", "?user_id=eq.u"],
      ["DELETE", "/rest/v1/blizzard_connections", "?user_id=eq.u"],
      ["POST", "/rest/v1/rpc/listing_updates", ""],
      ["GET", "/rest/v1/user_settings", "?select=user_id&user_id=in.%28u%2Cv%29"],
    ]);
    expect(requests[0]!.body).toEqual({ display_name: "B" });
    expect(requests[2]!.body).toEqual({ p_slugs: ["a", "b"] });
  });
});
