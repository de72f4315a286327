// The hosted service's entry: `supabase functions deploy delete-account --no-verify-jwt`.
import deleteAccount from "./handler.ts";

Deno.serve((request) => deleteAccount(request, Deno.env.toObject()));
