// The hosted service's entry: `supabase functions deploy blizzard-my-characters --no-verify-jwt`.
import blizzardMyCharacters from "./handler.ts";

Deno.serve((request) => blizzardMyCharacters(request, Deno.env.toObject()));
