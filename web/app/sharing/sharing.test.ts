import { describe, it } from "vitest";
import { MemoryBackend, type Who } from "../backend/memory/index";
import {
  SHARING_IDS,
  sharingCases,
  type SharingActor,
  type SharingWorld,
} from "../testing/sharingCases";

function caller(actor: SharingActor): Who {
  if (actor === "anon") return { role: "anon", userId: null };
  return { role: "authenticated", userId: SHARING_IDS[actor] };
}

// The sharing modules on the in-memory backend the page tests use; tests/sharing runs the same
// cases on PostgreSQL with the schema's row rules.
for (const schema of ["current", "earlier"] as const) {
  describe(`sharing on the in-memory backend (${schema} schema)`, () => {
    for (const sharingCase of sharingCases.filter((c) => (c.schema ?? "current") === schema)) {
      it(sharingCase.name, async () => {
        const backend = new MemoryBackend({ schema });
        for (const [name, id] of Object.entries(SHARING_IDS))
          backend.addAccount({ id, email: `${name}@example.com`, password: "Secret123" });
        const world: SharingWorld = {
          ids: SHARING_IDS,
          as: (actor) => backend.clientAs(caller(actor)),
        };
        await sharingCase.run(world);
      });
    }
  });
}
