-- The account's library of UIs and its cloud restore points. Both are read
-- without an owner filter: the row rules give each account its own rows only.

-- An object path in a bucket: never absolute, and its first segment is the id
-- of the account that owns the object.
create or replace function public.is_owned_object_path(object_path text, owner uuid) returns boolean
language sql immutable
set search_path = ''
as $$
  select object_path is null
    or (object_path !~ '^/' and split_part(object_path, '/', 1) = owner::text
        and object_path !~ '(^|/)\.\.(/|$)')
$$;

create or replace function public.are_owned_object_paths(object_paths text[], owner uuid) returns boolean
language sql immutable
set search_path = ''
as $$
  select coalesce(bool_and(public.is_owned_object_path(p, owner)), true) from unnest(object_paths) as p
$$;

-- Every text of a list is at most `longest` characters.
create or replace function public.texts_within(texts text[], longest integer) returns boolean
language sql immutable
set search_path = ''
as $$
  select coalesce(bool_and(char_length(t) <= longest), true) from unnest(texts) as t
$$;

-- An ISO 8601 date-time text as the program writes it.
create or replace function public.is_iso_time(value text) returns boolean
language sql immutable
set search_path = ''
as $$
  select value ~ '^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d{1,9})?)?(Z|[+-]\d{2}(:?\d{2})?)$'
$$;

-- ---------------------------------------------------------------------------
-- profile_library: one row per library UI, the same id on every PC of the
-- account. `updated_at` is the library record's own change time, compared as
-- text by the program, so it is kept exactly as written (an ISO text) and not
-- reformatted the way a timestamp column would be.

create table if not exists public.profile_library (
  id uuid primary key,
  owner_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  name text not null,
  version text not null default '',
  summary text not null default '',
  description text not null default ''
    constraint profile_library_description_length check (char_length(description) <= 4000),
  changelog text not null default ''
    constraint profile_library_changelog_length check (char_length(changelog) <= 4000),
  tags text[] not null default '{}'
    constraint profile_library_tags_count check (cardinality(tags) <= 6 and public.texts_within(tags, 40)),
  content jsonb,
  created_at timestamptz not null default now(),
  updated_at text not null
    constraint profile_library_updated_at_iso check (public.is_iso_time(updated_at)),
  -- optional group: an earlier schema lacks these
  highlights text[] not null default '{}'
    constraint profile_library_highlights check (cardinality(highlights) <= 8 and public.texts_within(highlights, 60)),
  screenshot_paths text[] not null default '{}'
    constraint profile_library_screenshot_paths_owned check (public.are_owned_object_paths(screenshot_paths, owner_id)),
  banner_path text
    constraint profile_library_banner_path_owned check (public.is_owned_object_path(banner_path, owner_id)),
  cover_crop jsonb,
  banner_crop jsonb
);

-- A database of an earlier release may lack these.
alter table public.profile_library
  add column if not exists highlights text[] not null default '{}'
    constraint profile_library_highlights check (cardinality(highlights) <= 8 and public.texts_within(highlights, 60)),
  add column if not exists screenshot_paths text[] not null default '{}'
    constraint profile_library_screenshot_paths_owned check (public.are_owned_object_paths(screenshot_paths, owner_id)),
  add column if not exists banner_path text
    constraint profile_library_banner_path_owned check (public.is_owned_object_path(banner_path, owner_id)),
  add column if not exists cover_crop jsonb,
  add column if not exists banner_crop jsonb;

create index if not exists profile_library_owner on public.profile_library (owner_id, updated_at desc);

alter table public.profile_library enable row level security;
revoke all on public.profile_library from anon, authenticated;
grant select, insert, update, delete on public.profile_library to authenticated;

drop policy if exists "own library: read" on public.profile_library;
create policy "own library: read" on public.profile_library
  for select to authenticated using (owner_id = (select auth.uid()));
drop policy if exists "own library: add" on public.profile_library;
create policy "own library: add" on public.profile_library
  for insert to authenticated with check (owner_id = (select auth.uid()));
drop policy if exists "own library: change" on public.profile_library;
create policy "own library: change" on public.profile_library
  for update to authenticated
  using (owner_id = (select auth.uid())) with check (owner_id = (select auth.uid()));
drop policy if exists "own library: remove" on public.profile_library;
create policy "own library: remove" on public.profile_library
  for delete to authenticated using (owner_id = (select auth.uid()));

-- ---------------------------------------------------------------------------
-- backups: the account's cloud restore points; the archive itself lies in the
-- bucket "ondri-backups" under the account's folder.

create table if not exists public.backups (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  scope text not null
    constraint backups_scope check (scope in ('full', 'wtf', 'account', 'realm', 'character', 'files')),
  storage_bucket text not null default 'ondri-backups'
    constraint backups_storage_bucket check (storage_bucket = 'ondri-backups'),
  storage_path text not null
    constraint backups_storage_path_owned check (public.is_owned_object_path(storage_path, user_id)),
  file_size_bytes bigint not null constraint backups_file_size check (file_size_bytes >= 0),
  file_name text not null,
  sha256 text constraint backups_sha256 check (sha256 ~ '^[0-9a-f]{64}$'),
  covers text[] not null default '{}',
  file_count integer not null default 0 constraint backups_file_count check (file_count >= 0),
  game_version text,
  game_build text,
  reason text,
  addons jsonb not null default '[]'::jsonb constraint backups_addons_list check (jsonb_typeof(addons) = 'array'),
  created_at timestamptz not null default now(),
  -- optional group: an earlier schema lacks these
  game_settings_file_count integer
    constraint backups_game_settings_file_count check (game_settings_file_count >= 0),
  character_count integer constraint backups_character_count check (character_count >= 0),
  restores_files boolean not null default false,
  is_automatic boolean not null default false
);

alter table public.backups
  add column if not exists game_settings_file_count integer
    constraint backups_game_settings_file_count check (game_settings_file_count >= 0),
  add column if not exists character_count integer constraint backups_character_count check (character_count >= 0),
  add column if not exists restores_files boolean not null default false,
  add column if not exists is_automatic boolean not null default false;

create index if not exists backups_user on public.backups (user_id, created_at desc);

alter table public.backups enable row level security;
revoke all on public.backups from anon, authenticated;
grant select, insert, delete on public.backups to authenticated;

drop policy if exists "own restore points: read" on public.backups;
create policy "own restore points: read" on public.backups
  for select to authenticated using (user_id = (select auth.uid()));
drop policy if exists "own restore points: add" on public.backups;
create policy "own restore points: add" on public.backups
  for insert to authenticated with check (user_id = (select auth.uid()));
drop policy if exists "own restore points: remove" on public.backups;
create policy "own restore points: remove" on public.backups
  for delete to authenticated using (user_id = (select auth.uid()));
