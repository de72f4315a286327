-- Accounts: each account's public profile, its copy of the program's settings
-- and its Battle.net connection. Every row belongs to one account of the
-- service's auth.users and is removed with it.
--
-- Privileges are granted table by table and never taken from the service's
-- defaults: anon gets nothing here, authenticated exactly what the program
-- does, and the row rules limit that to the caller's own rows.
--
-- The schema `ondri_private` holds what no client reads through the service's
-- REST interface (which serves `public` only): the backend's own tables, the
-- listings behind their public view, and the helpers of the row rules.
--
-- Like every migration, this one may be applied again over what it made, or
-- over a database an earlier release of the schema made before migrations
-- were recorded: tables and columns are added when missing, everything else
-- is replaced.

create schema if not exists ondri_private;
revoke all on schema ondri_private from public;
grant usage on schema ondri_private to anon, authenticated, service_role;

-- Whether a statement runs with a client's rights (signed in or signed out),
-- as opposed to the service's functions, its operators and the backend's own
-- triggers and procedures (which run as the schema's owner).
create or replace function ondri_private.is_client() returns boolean
language sql stable
set search_path = ''
as $$
  select current_user::text in ('anon', 'authenticated')
$$;
grant execute on function ondri_private.is_client() to anon, authenticated, service_role;

create or replace function public.keep_row_times() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  if tg_op = 'INSERT' then
    new.created_at := now();
  else
    new.created_at := old.created_at;
  end if;
  new.updated_at := now();
  return new;
end
$$;

-- An address a creator page links to: https only, at most 300 characters.
create or replace function public.is_https_link(address text) returns boolean
language sql immutable
set search_path = ''
as $$
  select address is null or (address ~* '^https://[^[:space:]]+$' and char_length(address) <= 300)
$$;

-- ---------------------------------------------------------------------------
-- Picture addresses. A profile's picture and banner are shown to everyone who
-- opens the author's listings, so they may only point into the backend's own
-- public buckets: https, "/storage/v1/object/public/{bucket}/{path}", on a host
-- of the backend. The backend's hosts are the one the caller's sign-in was
-- issued by (its token's `iss`) and those a deployer adds here, for instance
-- a custom domain the program is built with. A request that names no host
-- at all (no issuer, none added) is held to the address's shape alone.

create table if not exists ondri_private.backend_addresses (
  address text primary key
    constraint backend_addresses_https check (address ~ '^https://[^/?#[:space:]]+$')
);

create or replace function ondri_private.backend_hosts() returns text[]
language sql stable security definer
set search_path = ''
as $$
  select array_remove(
    array_append(
      array(select lower(split_part(address, '/', 3)) from ondri_private.backend_addresses),
      lower(substring((select auth.jwt()) ->> 'iss' from '^https://([^/?#[:space:]]+)/auth/v1/?$'))),
    null)
$$;

create or replace function ondri_private.is_public_picture_address(address text) returns boolean
language sql stable
set search_path = ''
as $$
  select address is null
    or (char_length(address) <= 1000
        and address ~ '^https://[^/?#[:space:]]+/storage/v1/object/public/(ondri-avatars|ondri-profile-screenshots)/[^?#[:space:]]+$'
        and address !~ '/\.\.?(/|$)'
        and (cardinality(ondri_private.backend_hosts()) = 0
             or lower(split_part(address, '/', 3)) = any (ondri_private.backend_hosts())))
$$;

revoke all on function ondri_private.backend_hosts() from public;
grant execute on function ondri_private.backend_hosts() to anon, authenticated, service_role;
grant execute on function ondri_private.is_public_picture_address(text) to anon, authenticated, service_role;

-- ---------------------------------------------------------------------------
-- user_profiles: the name, picture, banner, description, handle and links of
-- an account. Others see them only through the author fields of listings.

create table if not exists public.user_profiles (
  user_id uuid primary key references auth.users (id) on delete cascade,
  display_name text
    constraint user_profiles_display_name_length check (char_length(display_name) <= 80),
  avatar_url text,
  banner_url text,
  bio text not null default ''
    constraint user_profiles_bio_length check (char_length(bio) <= 400),
  handle text
    constraint user_profiles_handle_key unique
    constraint user_profiles_handle_format check (handle ~ '^[a-z0-9][a-z0-9_]{1,29}$'),
  link_twitch text constraint user_profiles_link_twitch_https check (public.is_https_link(link_twitch)),
  link_youtube text constraint user_profiles_link_youtube_https check (public.is_https_link(link_youtube)),
  link_twitter text constraint user_profiles_link_twitter_https check (public.is_https_link(link_twitter)),
  link_discord text constraint user_profiles_link_discord_https check (public.is_https_link(link_discord)),
  link_website text constraint user_profiles_link_website_https check (public.is_https_link(link_website)),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

-- A database of an earlier release may lack these.
alter table public.user_profiles
  add column if not exists banner_url text,
  add column if not exists bio text not null default ''
    constraint user_profiles_bio_length check (char_length(bio) <= 400),
  add column if not exists handle text
    constraint user_profiles_handle_key unique
    constraint user_profiles_handle_format check (handle ~ '^[a-z0-9][a-z0-9_]{1,29}$'),
  add column if not exists link_twitch text constraint user_profiles_link_twitch_https check (public.is_https_link(link_twitch)),
  add column if not exists link_youtube text constraint user_profiles_link_youtube_https check (public.is_https_link(link_youtube)),
  add column if not exists link_twitter text constraint user_profiles_link_twitter_https check (public.is_https_link(link_twitter)),
  add column if not exists link_discord text constraint user_profiles_link_discord_https check (public.is_https_link(link_discord)),
  add column if not exists link_website text constraint user_profiles_link_website_https check (public.is_https_link(link_website));

create or replace trigger user_profiles_times before insert or update on public.user_profiles
  for each row execute function public.keep_row_times();

-- A client's new picture address must be one of the backend's; an address
-- already stored is left alone, so that other changes to the row still pass.
create or replace function ondri_private.check_profile_pictures() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  if not ondri_private.is_client() then
    return new;
  end if;
  if (tg_op = 'INSERT' or new.avatar_url is distinct from old.avatar_url)
     and not ondri_private.is_public_picture_address(new.avatar_url) then
    raise exception 'new row for relation "user_profiles" violates check constraint "user_profiles_avatar_url_address"'
      using errcode = '23514', detail = 'A profile picture must be an https address of the backend''s public buckets.';
  end if;
  if (tg_op = 'INSERT' or new.banner_url is distinct from old.banner_url)
     and not ondri_private.is_public_picture_address(new.banner_url) then
    raise exception 'new row for relation "user_profiles" violates check constraint "user_profiles_banner_url_address"'
      using errcode = '23514', detail = 'A banner must be an https address of the backend''s public buckets.';
  end if;
  return new;
end
$$;
grant execute on function ondri_private.check_profile_pictures() to authenticated, service_role;

create or replace trigger user_profiles_pictures before insert or update on public.user_profiles
  for each row execute function ondri_private.check_profile_pictures();

alter table public.user_profiles enable row level security;
revoke all on public.user_profiles from anon, authenticated;
grant select, insert, update on public.user_profiles to authenticated;

drop policy if exists "own profile: read" on public.user_profiles;
create policy "own profile: read" on public.user_profiles
  for select to authenticated using (user_id = (select auth.uid()));
drop policy if exists "own profile: create" on public.user_profiles;
create policy "own profile: create" on public.user_profiles
  for insert to authenticated with check (user_id = (select auth.uid()));
drop policy if exists "own profile: change" on public.user_profiles;
create policy "own profile: change" on public.user_profiles
  for update to authenticated
  using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()));

-- ---------------------------------------------------------------------------
-- user_settings: the account's copy of the synchronised program settings.
-- The Discord webhook address is a bearer credential; only its owner reads it.

create table if not exists public.user_settings (
  user_id uuid primary key references auth.users (id) on delete cascade,
  cloud_sync_enabled boolean not null default true,
  cloud_sync_auto_upload_backups boolean not null default false,
  discord_webhook_enabled boolean not null default false,
  discord_webhook_url text,
  discord_announce jsonb not null default '{}'::jsonb
    constraint user_settings_discord_announce_shape check (
      jsonb_typeof(discord_announce) = 'object'
      and (
        not discord_announce ? 'message'
        or (jsonb_typeof(discord_announce -> 'message') = 'string'
            and char_length(discord_announce ->> 'message') <= 2000)
      )
    ),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create or replace trigger user_settings_times before insert or update on public.user_settings
  for each row execute function public.keep_row_times();

alter table public.user_settings enable row level security;
revoke all on public.user_settings from anon, authenticated;
grant select, insert, update on public.user_settings to authenticated;

drop policy if exists "own settings: read" on public.user_settings;
create policy "own settings: read" on public.user_settings
  for select to authenticated using (user_id = (select auth.uid()));
drop policy if exists "own settings: create" on public.user_settings;
create policy "own settings: create" on public.user_settings
  for insert to authenticated with check (user_id = (select auth.uid()));
drop policy if exists "own settings: change" on public.user_settings;
create policy "own settings: change" on public.user_settings
  for update to authenticated
  using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()));

-- ---------------------------------------------------------------------------
-- blizzard_connections: one Battle.net connection per account, written by the
-- service's functions after the browser sign-in. The program reads its own
-- row without a filter and may remove it; the access token never leaves the
-- service (no column grant).

create table if not exists public.blizzard_connections (
  user_id uuid primary key references auth.users (id) on delete cascade,
  region text not null
    constraint blizzard_connections_region check (region in ('eu', 'us', 'kr', 'tw')),
  battletag text not null default '',
  connected_at timestamptz not null default now(),
  token_expires_at timestamptz not null,
  access_token text not null
);

alter table public.blizzard_connections enable row level security;
revoke all on public.blizzard_connections from anon, authenticated;
grant select (user_id, region, battletag, connected_at, token_expires_at) on public.blizzard_connections
  to authenticated;
grant delete on public.blizzard_connections to authenticated;

drop policy if exists "own connection: read" on public.blizzard_connections;
create policy "own connection: read" on public.blizzard_connections
  for select to authenticated using (user_id = (select auth.uid()));
drop policy if exists "own connection: remove" on public.blizzard_connections;
create policy "own connection: remove" on public.blizzard_connections
  for delete to authenticated using (user_id = (select auth.uid()));

-- Battle.net sign-ins under way: the random `state` handed to Battle.net names
-- the account that asked for the sign-in, and is taken back once when the
-- browser returns (ondri_private.take_blizzard_sign_in).
create table if not exists ondri_private.blizzard_sign_ins (
  state text primary key constraint blizzard_sign_ins_state check (char_length(state) >= 32),
  user_id uuid not null references auth.users (id) on delete cascade,
  region text not null
    constraint blizzard_sign_ins_region check (region in ('eu', 'us', 'kr', 'tw')),
  expires_at timestamptz not null default now() + interval '10 minutes'
);
create index if not exists blizzard_sign_ins_user on ondri_private.blizzard_sign_ins (user_id);
