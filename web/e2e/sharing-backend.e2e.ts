/**
 * The library's sync in the real window against the real backend: the page's own supabase-js
 * client on the loopback front over PostgreSQL with the schema and its row rules. The UI in
 * this PC's library reaches the account's row once the user has signed in and opened Home, another PC of the account
 * (a client in Node) adds one that Sync now brings into the store file on the disk, and another
 * account reads none of it.
 */
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { savedProfile } from "../app/testing/library";
import { shootFailure, signIn, syncNowBringsAnotherPcsUi, writeLibrary } from "./flows/sharing";
import { App, waitFor } from "./harness";
import { startBackend, type Account, type BackendStandIn } from "../../backend/testing/front";

const UI = "91000000-0000-4000-8000-000000000001";
const FROM_ANOTHER_PC = "91000000-0000-4000-8000-000000000002";

describe("the library's sync on the loopback backend", () => {
  let front: BackendStandIn;
  let app: App;
  let alice: Account;
  let other: Account;

  beforeAll(async () => {
    front = await startBackend();
    alice = await front.createAccount({ email: "alice@ondri.test", password: "AlicePass1" });
    other = await front.createAccount({ email: "other@ondri.test", password: "OtherPass1" });
    app = await App.launch({
      name: "sharing-backend",
      ...front.windowOptions(),
      prepare: (f) =>
        writeLibrary(f.data, [savedProfile({ id: UI, name: "Raid Frames", tags: ["Raid"] })]),
    });
  });
  afterEach((context) => shootFailure(app, context));
  afterAll(async () => {
    await app?.stop();
    await front?.stop();
  });

  const accountRows = () =>
    front.sql<{ id: string; name: string }>(
      "select id, name from public.profile_library where owner_id = $1 order by name",
      [alice.id],
    );

  it("sends this PC's library to the account once the user has signed in", async () => {
    const s = app.session;
    await signIn(app, alice);
    // The library's pages sync it by themselves, once per account: Home is the first.
    await s.click(await s.findByText("Home", "button"));
    // A new account is greeted as new, without a name made from its address.
    await s.waitForText("Welcome", 30_000);
    await waitFor(
      "the account's library row",
      async () => (await accountRows()).length === 1 || undefined,
      30_000,
    );
    expect(await accountRows()).toEqual([{ id: UI, name: "Raid Frames" }]);
    // Another account reads nothing of it through the same rules.
    const others = await front.client(other);
    expect((await others.from("profile_library").select("id")).data).toEqual([]);
  });

  it("counts the library on the Settings page, and Sync now brings what another PC added", async () => {
    await syncNowBringsAnotherPcsUi(app, async () => {
      // Another PC of the account adds a UI through its own client.
      const laptop = await front.client(alice);
      const { data, error } = await laptop.from("profile_library").select("*").eq("id", UI);
      expect(error).toBeNull();
      const row = (data as Record<string, unknown>[])[0]!;
      const added = await laptop.from("profile_library").insert({
        ...row,
        id: FROM_ANOTHER_PC,
        name: "Arena Frames",
        updated_at: new Date().toISOString(),
      });
      expect(added.error).toBeNull();
    }, ["Arena Frames", "Raid Frames"]);
    expect((await accountRows()).map((r) => r.name)).toEqual(["Arena Frames", "Raid Frames"]);
  });
});
