import { describe, it } from "vitest";
import {
  ACCOUNT_IDS,
  contractCases,
  type Actor,
  type ContractWorld,
} from "../../../../backend/contract/cases";
import { MemoryBackend, type Who } from ".";

function caller(actor: Actor): Who {
  if (actor === "anon") return { role: "anon", userId: null };
  if (actor === "service") return { role: "service_role", userId: null };
  return { role: "authenticated", userId: ACCOUNT_IDS[actor] };
}

// The backend's contract cases, here on the in-memory backend the page tests
// use; backend/contract/postgres.test.ts runs the same cases on PostgreSQL.
for (const schema of ["current", "earlier"] as const) {
  describe(`the backend contract on the in-memory backend (${schema} schema)`, () => {
    for (const contractCase of contractCases.filter((c) => (c.schema ?? "current") === schema)) {
      it(contractCase.name, async () => {
        const backend = new MemoryBackend({ schema });
        for (const [name, id] of Object.entries(ACCOUNT_IDS))
          backend.addAccount({ id, email: `${name}@example.com`, password: "Secret123" });
        const world: ContractWorld = {
          ids: ACCOUNT_IDS,
          as: (actor) => backend.clientAs(caller(actor)),
          removeAccount: async (account) => {
            backend.removeAccount(ACCOUNT_IDS[account]);
          },
        };
        await contractCase.run(world);
      });
    }
  });
}
