// The sharing cases through the real supabase-js client, made the way the program makes it,
// over the loopback front's REST, sign-in and storage interfaces onto PostgreSQL with the schema:
// what the sharing modules send is what the hosted service receives.
import { afterAll, beforeAll, beforeEach, describe, inject, it } from "vitest";
import { startBackend } from "../../../backend/testing/front/index.ts";
import { SHARING_IDS, sharingCases } from "../../app/testing/sharingCases.ts";

const server = inject("postgres");
const PASSWORD = "Secret123";
const email = (account) => `${account}@example.com`;

describe("sharing through supabase-js on the loopback front", () => {
  let front;
  let clients;

  beforeAll(async () => {
    front = await startBackend({ cluster: server });
  });
  afterAll(async () => {
    await front?.stop();
  });

  // Every case starts from the two accounts, signed in afresh, and nothing else.
  beforeEach(async () => {
    const tables = (
      await front.sql(
        "select schemaname || '.' || tablename as t from pg_tables where schemaname in ('public', 'ondri_private')",
      )
    ).map((r) => r.t);
    await front.sql(`truncate auth.users, storage.objects, ${tables.join(", ")} cascade`);
    for (const [account, id] of Object.entries(SHARING_IDS))
      await front.createAccount({ id, email: email(account), password: PASSWORD });
    clients = {
      alice: await front.client({ email: email("alice"), password: PASSWORD }),
      bob: await front.client({ email: email("bob"), password: PASSWORD }),
      anon: await front.client(),
    };
  });

  const world = { ids: SHARING_IDS, as: (actor) => clients[actor] };
  for (const sharingCase of sharingCases.filter((c) => (c.schema ?? "current") === "current"))
    it(sharingCase.name, () => sharingCase.run(world));
});
