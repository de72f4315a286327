-- A Battle.net sign-in links only for the program that started it. The
-- program sends a secret it keeps when it asks for the sign-in address (only
-- its SHA-256 is stored); the browser's return to blizzard-callback only keeps Battle.net's
-- token with the sign-in and hands a one-time claim on to the program
-- (ondri://blizzard), and the connection is written when the program sends
-- the claim and its secret. A sign-in address opened by somebody else (a
-- forwarded one) thus links nothing: their program holds no matching secret,
-- and the program that holds it never sees their claim.

alter table ondri_private.blizzard_sign_ins
  add column if not exists secret_sha256 text,
  add column if not exists claim_sha256 text,
  add column if not exists access_token text,
  add column if not exists token_expires_at timestamptz,
  add column if not exists battletag text;

-- Sign-ins begun before the program sent a secret cannot be finished.
delete from ondri_private.blizzard_sign_ins where secret_sha256 is null;
alter table ondri_private.blizzard_sign_ins alter column secret_sha256 set not null;
select ondri_private.add_check_once('ondri_private.blizzard_sign_ins', 'blizzard_sign_ins_secret',
  $$secret_sha256 ~ '^[0-9a-f]{64}$'$$);

drop function if exists public.begin_blizzard_sign_in(text, uuid, text);
drop function if exists public.take_blizzard_sign_in(text);

create or replace function public.begin_blizzard_sign_in(
  p_state text, p_user_id uuid, p_region text, p_secret text)
returns table (state text)
language sql security definer
set search_path = ''
as $$
  delete from ondri_private.blizzard_sign_ins where expires_at < now();
  insert into ondri_private.blizzard_sign_ins (state, user_id, region, secret_sha256)
  select p_state, p_user_id, p_region, encode(sha256(convert_to(p_secret, 'UTF8')), 'hex')
   where char_length(p_secret) between 32 and 200
  returning state;
$$;

-- The browser came back: the sign-in is the state's, once, within its time.
-- Answers the region to trade the code in; the token is kept with it by
-- keep_blizzard_token.
create or replace function public.return_blizzard_sign_in(p_state text)
returns table (region text)
language sql security definer
set search_path = ''
as $$
  update ondri_private.blizzard_sign_ins s
     set expires_at = least(s.expires_at, now() + interval '10 minutes'), claim_sha256 = ''
   where s.state = p_state and s.expires_at >= now() and s.claim_sha256 is null
  returning s.region;
$$;

create or replace function public.keep_blizzard_token(
  p_state text, p_claim_sha256 text, p_access_token text, p_token_expires_at timestamptz, p_battletag text)
returns table (kept boolean)
language sql security definer
set search_path = ''
as $$
  update ondri_private.blizzard_sign_ins s
     set claim_sha256 = lower(p_claim_sha256), access_token = p_access_token,
         token_expires_at = p_token_expires_at, battletag = coalesce(p_battletag, '')
   where s.state = p_state and s.claim_sha256 = '' and s.expires_at >= now()
  returning true;
$$;

-- The program finishes the sign-in: its account, its secret and the claim
-- the browser was given must all match; the sign-in is used up either way
-- once its claim matched.
create or replace function public.finish_blizzard_sign_in(p_user_id uuid, p_claim text, p_secret text)
returns table (user_id uuid, region text, battletag text, access_token text, token_expires_at timestamptz)
language plpgsql security definer
set search_path = ''
as $$
declare
  sign_in ondri_private.blizzard_sign_ins;
begin
  delete from ondri_private.blizzard_sign_ins s
   where s.claim_sha256 = encode(sha256(convert_to(coalesce(p_claim, ''), 'UTF8')), 'hex')
     and s.access_token is not null
  returning * into sign_in;
  if sign_in.state is null or sign_in.expires_at < now()
     or sign_in.user_id is distinct from p_user_id
     or sign_in.secret_sha256 <> encode(sha256(convert_to(coalesce(p_secret, ''), 'UTF8')), 'hex') then
    return;
  end if;
  return query select sign_in.user_id, sign_in.region, sign_in.battletag, sign_in.access_token,
                      sign_in.token_expires_at;
end
$$;

revoke all on function public.begin_blizzard_sign_in(text, uuid, text, text) from public, anon, authenticated;
revoke all on function public.return_blizzard_sign_in(text) from public, anon, authenticated;
revoke all on function public.keep_blizzard_token(text, text, text, timestamptz, text) from public, anon, authenticated;
revoke all on function public.finish_blizzard_sign_in(uuid, text, text) from public, anon, authenticated;
grant execute on function public.begin_blizzard_sign_in(text, uuid, text, text) to service_role;
grant execute on function public.return_blizzard_sign_in(text) to service_role;
grant execute on function public.keep_blizzard_token(text, text, text, timestamptz, text) to service_role;
grant execute on function public.finish_blizzard_sign_in(uuid, text, text) to service_role;
