// The hosted service's entry: `supabase functions deploy blizzard-callback --no-verify-jwt`
// (Battle.net sends the browser back without a sign-in of ours).
import blizzardCallback from "./handler.ts";

Deno.serve((request) => blizzardCallback(request, Deno.env.toObject()));
