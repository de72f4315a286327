// The hosted service's entry: `supabase functions deploy download-profile --no-verify-jwt`.
import downloadProfile from "./handler.ts";

Deno.serve((request) => downloadProfile(request, Deno.env.toObject()));
