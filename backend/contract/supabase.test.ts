/**
 * The contract cases a third way: through the real supabase-js client, made
 * the way the program makes it (web/app/backend), over the loopback front's
 * REST, sign-in and storage interfaces onto PostgreSQL with the schema.
 */
import { afterAll, beforeAll, beforeEach, describe, inject, it } from "vitest";
import type { BackendClient } from "../../web/app/backend/client";
import { startBackend, type BackendStandIn } from "../testing/front";
import { ACCOUNT_IDS, contractCases, type Account, type Actor, type ContractWorld } from "./cases";
import { heldTransaction } from "./held-transaction";
import { hostileCases } from "./hostile";
import { profileRecord, publishAs, publishingCases, type PublishingWorld } from "./publishing";

const server = inject("postgres");
// The database's own: its record of migrations and its counting key.
const KEPT_TABLES = "'applied_migrations', 'counting_key'";
const PASSWORD = "Secret123";
const email = (account: Account) => `${account}@example.com`;

describe("the backend contract through supabase-js on the loopback front", () => {
  let front: BackendStandIn;
  let clients: Record<Actor, BackendClient>;

  beforeAll(async () => {
    front = await startBackend({ cluster: server });
  });
  afterAll(async () => {
    await front?.stop();
  });

  // Every case starts from two accounts, signed in afresh, and nothing else.
  beforeEach(async () => {
    const tables = (await front.sql<{ t: string }>(`select schemaname || '.' || tablename as t from pg_tables where schemaname in ('public', 'ondri_private') and tablename not in (${KEPT_TABLES})`)).map((r) => r.t);
    await front.sql(`truncate auth.users, storage.objects, ${tables.join(", ")} cascade`);
    for (const account of ["alice", "bob", "carol"] as const)
      await front.createAccount({ id: ACCOUNT_IDS[account], email: email(account), password: PASSWORD });
    clients = {
      alice: await front.client({ email: email("alice"), password: PASSWORD }),
      bob: await front.client({ email: email("bob"), password: PASSWORD }),
      carol: await front.client({ email: email("carol"), password: PASSWORD }),
      anon: await front.client(),
      service: await front.client("service"),
    };
  });

  const world: ContractWorld = {
    ids: ACCOUNT_IDS,
    get backendUrl() {
      return front.url;
    },
    as: (actor) => clients[actor],
    removeAccount: async (account) => {
      await front.auth.deleteAccount(ACCOUNT_IDS[account]);
    },
    database: {
      begin: (actor) =>
        heldTransaction(
          front.pool,
          actor === "anon" || actor === "service"
            ? { role: actor === "anon" ? "anon" : "service_role", userId: null }
            : { role: "authenticated", userId: ACCOUNT_IDS[actor] },
        ),
    },
  };

  for (const contractCase of contractCases.filter((c) => (c.schema ?? "current") === "current"))
    it(contractCase.name, () => contractCase.run(world));
  describe("what a hostile account tries", () => {
    for (const hostile of hostileCases) it(hostile.name, () => hostile.run(world));
  });
  describe("publishing through the program's module", () => {
    // world's backendUrl is read when a case runs, once the front is up
    const publishing: PublishingWorld = Object.assign(Object.create(world) as ContractWorld, {
      sql: (text: string, params?: unknown[]) => front.sql(text, params),
    });
    for (const publishingCase of publishingCases) it(publishingCase.name, () => publishingCase.run(publishing));

    it("publishing: the published package downloads byte-equal to the file that was uploaded", async () => {
      const bytes = new Uint8Array(4096).map((_, i) => (i * 7) % 256);
      const listing = await publishAs(publishing, "alice", profileRecord(), { bytes });
      const { data, error } = await clients.bob.functions.invoke("download-profile", { body: { profileId: listing.id } });
      if (error) throw error;
      const answer = data as { url: string };
      const downloaded = new Uint8Array(await (await fetch(front.local(answer.url))).arrayBuffer());
      if (downloaded.length !== bytes.length || downloaded.some((b, i) => b !== bytes[i]))
        throw new Error(`the download differs from the package (${downloaded.length} bytes)`);
    });
  });
});
