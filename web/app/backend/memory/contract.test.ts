import { describe, it } from "vitest";
import {
  ACCOUNT_IDS,
  contractCases,
  type Actor,
  type ContractWorld,
} from "../../../../backend/contract/cases";
import { hostileCases } from "../../../../backend/contract/hostile";
import { MEMORY_BACKEND_URL, MemoryBackend, type Who } from ".";

function caller(actor: Actor): Who {
  if (actor === "anon") return { role: "anon", userId: null };
  if (actor === "service") return { role: "service_role", userId: null };
  return { role: "authenticated", userId: ACCOUNT_IDS[actor] };
}

function world(schema: "current" | "earlier"): ContractWorld {
  const backend = new MemoryBackend({ schema });
  for (const [name, id] of Object.entries(ACCOUNT_IDS))
    backend.addAccount({ id, email: `${name}@example.com`, password: "Secret123" });
  return {
    ids: ACCOUNT_IDS,
    backendUrl: MEMORY_BACKEND_URL,
    as: (actor) => backend.clientAs(caller(actor)),
    removeAccount: async (account) => {
      backend.removeAccount(ACCOUNT_IDS[account]);
    },
  };
}

// The backend's contract cases, here on the in-memory backend the page tests
// use; backend/contract/postgres.test.ts runs the same cases on PostgreSQL.
for (const schema of ["current", "earlier"] as const) {
  describe(`the backend contract on the in-memory backend (${schema} schema)`, () => {
    for (const contractCase of contractCases.filter((c) => (c.schema ?? "current") === schema))
      it(contractCase.name, () => contractCase.run(world(schema)));
  });
}

describe("what a hostile account tries, on the in-memory backend", () => {
  for (const hostile of hostileCases.filter((c) => c.memory !== false))
    it(hostile.name, () => hostile.run(world("current")));
});
