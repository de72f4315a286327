-- Published UIs (listings) and their releases. The author writes the details;
-- the backend keeps the author fields, the counters, the publication time, the
-- card pictures and game build of the current release, the class flag and the
-- search document.
--
-- The listings live in ondri_private.published_profiles; clients read and
-- write them through the view public.published_profiles, which shows the
-- moderator's note to the listing's author only.

create table if not exists ondri_private.published_profiles (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  library_id uuid,
  slug text not null
    constraint published_profiles_slug_key unique
    constraint published_profiles_slug_format check (
      char_length(slug) between 3 and 64 and slug ~ '^[a-z0-9][a-z0-9-]*$'
    ),
  name text not null constraint published_profiles_name_length check (char_length(name) <= 80),
  summary text not null default ''
    constraint published_profiles_summary_length check (char_length(summary) <= 140),
  description text not null default ''
    constraint published_profiles_description_length check (char_length(description) <= 4000),
  tags text[] not null default '{}'
    constraint published_profiles_tags check (cardinality(tags) <= 6 and public.texts_within(tags, 40)),
  game_version text not null,
  highlights text[] not null default '{}'
    constraint published_profiles_highlights check (cardinality(highlights) <= 8 and public.texts_within(highlights, 60)),
  banner_path text
    constraint published_profiles_banner_path_owned check (public.is_owned_object_path(banner_path, user_id)),
  visibility text not null default 'draft'
    constraint published_profiles_visibility check (visibility in ('draft', 'unlisted', 'public')),
  current_version_id uuid,
  -- kept by the backend
  moderation_state text not null default 'visible'
    constraint published_profiles_moderation_state check (moderation_state in ('visible', 'hidden', 'removed')),
  moderation_note text not null default '',
  author_name text not null default '',
  author_avatar_url text,
  author_banner_url text,
  author_bio text not null default '',
  author_handle text,
  author_follower_count integer not null default 0,
  author_links jsonb not null default '{}'::jsonb,
  cover_image_path text,
  thumb_image_path text,
  game_build text,
  download_count integer not null default 0 constraint published_profiles_download_count check (download_count >= 0),
  like_count integer not null default 0 constraint published_profiles_like_count check (like_count >= 0),
  published_at timestamptz,
  updated_at timestamptz not null default now(),
  is_class_specific boolean not null default false,
  search_document tsvector not null default ''::tsvector
);

-- A database of an earlier release may lack these.
alter table ondri_private.published_profiles
  add column if not exists author_banner_url text,
  add column if not exists author_bio text not null default '',
  add column if not exists author_handle text,
  add column if not exists author_follower_count integer not null default 0,
  add column if not exists author_links jsonb not null default '{}'::jsonb,
  add column if not exists thumb_image_path text,
  add column if not exists banner_path text
    constraint published_profiles_banner_path_owned check (public.is_owned_object_path(banner_path, user_id)),
  add column if not exists game_build text,
  add column if not exists highlights text[] not null default '{}'
    constraint published_profiles_highlights check (cardinality(highlights) <= 8 and public.texts_within(highlights, 60));

create index if not exists published_profiles_author on ondri_private.published_profiles (user_id);
create index if not exists published_profiles_public on ondri_private.published_profiles (published_at desc)
  where visibility = 'public' and moderation_state = 'visible';
create index if not exists published_profiles_search on ondri_private.published_profiles using gin (search_document);
create index if not exists published_profiles_tags on ondri_private.published_profiles using gin (tags);

create table if not exists public.profile_versions (
  id uuid primary key default gen_random_uuid(),
  profile_id uuid not null references ondri_private.published_profiles (id) on delete cascade,
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  version text not null
    constraint profile_versions_version_format check (version ~ '^[0-9]+\.[0-9]+\.[0-9]+$'),
  changelog text not null default ''
    constraint profile_versions_changelog_length check (char_length(changelog) <= 4000),
  package_path text
    constraint profile_versions_package_path_owned check (public.is_owned_object_path(package_path, user_id)),
  package_size_bytes bigint constraint profile_versions_package_size check (package_size_bytes >= 0),
  package_sha256 text constraint profile_versions_package_sha256 check (package_sha256 ~ '^[0-9a-f]{64}$'),
  manifest jsonb not null default '{}'::jsonb,
  screenshot_paths text[] not null default '{}'
    constraint profile_versions_screenshot_paths check (
      cardinality(screenshot_paths) <= 6 and public.are_owned_object_paths(screenshot_paths, user_id)
    ),
  cover_path text constraint profile_versions_cover_path_owned check (public.is_owned_object_path(cover_path, user_id)),
  thumb_path text constraint profile_versions_thumb_path_owned check (public.is_owned_object_path(thumb_path, user_id)),
  addon_count integer not null default 0 constraint profile_versions_addon_count check (addon_count >= 0),
  settings_count integer not null default 0 constraint profile_versions_settings_count check (settings_count >= 0),
  created_at timestamptz not null default now(),
  -- optional group: an earlier schema lacks these
  game_build text,
  shared_addons jsonb
    constraint profile_versions_shared_addons_list check (shared_addons is null or jsonb_typeof(shared_addons) = 'array'),
  constraint profile_versions_version_key unique (profile_id, version)
);

alter table public.profile_versions
  add column if not exists game_build text,
  add column if not exists shared_addons jsonb
    constraint profile_versions_shared_addons_list check (shared_addons is null or jsonb_typeof(shared_addons) = 'array');

create index if not exists profile_versions_listing on public.profile_versions (profile_id, created_at desc);
create index if not exists profile_versions_package on public.profile_versions (package_path) where package_path is not null;

do $$
begin
  if not exists (select 1 from pg_constraint where conname = 'published_profiles_current_version_fkey') then
    alter table ondri_private.published_profiles
      add constraint published_profiles_current_version_fkey
      foreign key (current_version_id) references public.profile_versions (id) on delete set null;
  end if;
end
$$;

-- ---------------------------------------------------------------------------
-- Link names. Installed UIs are matched to their listing by link name, so a
-- name once used by an account stays that account's for good: deleting the
-- listing, or the account, never frees it for somebody else.

create table if not exists ondri_private.link_names (
  slug text primary key,
  -- null once the account that used the name is gone: then nobody may take it
  user_id uuid references auth.users (id) on delete set null,
  claimed_at timestamptz not null default now()
);

create or replace function ondri_private.claim_link_name() returns trigger
language plpgsql security definer
set search_path = ''
as $$
declare
  holder uuid;
begin
  if tg_op = 'UPDATE' and new.slug = old.slug then
    return new;
  end if;
  insert into ondri_private.link_names (slug, user_id) values (new.slug, new.user_id)
    on conflict (slug) do nothing;
  if found then
    return new;
  end if;
  select user_id into holder from ondri_private.link_names where slug = new.slug;
  if holder is distinct from new.user_id then
    raise exception 'duplicate key value violates unique constraint "published_profiles_slug_key"'
      using errcode = '23505', detail = format('Key (slug)=(%s) was used by another account.', new.slug);
  end if;
  return new;
end
$$;

create or replace trigger published_profiles_link_name before insert or update of slug on ondri_private.published_profiles
  for each row execute function ondri_private.claim_link_name();

-- ---------------------------------------------------------------------------
-- What the backend keeps on listings.

-- The game's classes as listing tags: a listing tagged with one is class-specific.
create or replace function public.class_tags() returns text[]
language sql immutable
set search_path = ''
as $$
  select array['Death Knight', 'Demon Hunter', 'Druid', 'Evoker', 'Hunter', 'Mage', 'Monk',
               'Paladin', 'Priest', 'Rogue', 'Shaman', 'Warlock', 'Warrior']
$$;

-- The author's creator fields and follower count, as every listing of theirs shows them.
create or replace function ondri_private.apply_listing_author(listing ondri_private.published_profiles)
returns ondri_private.published_profiles
language plpgsql stable security definer
set search_path = ''
as $$
declare
  profile public.user_profiles;
begin
  select * into profile from public.user_profiles where user_id = listing.user_id;
  listing.author_name := coalesce(nullif(btrim(profile.display_name), ''), '');
  listing.author_avatar_url := profile.avatar_url;
  listing.author_banner_url := profile.banner_url;
  listing.author_bio := coalesce(profile.bio, '');
  listing.author_handle := profile.handle;
  listing.author_links := jsonb_strip_nulls(jsonb_build_object(
    'twitch', profile.link_twitch, 'youtube', profile.link_youtube, 'twitter', profile.link_twitter,
    'discord', profile.link_discord, 'website', profile.link_website));
  listing.author_follower_count := (
    select count(*) from public.creator_follows where creator_id = listing.user_id);
  return listing;
end
$$;

create or replace function ondri_private.keep_listing() returns trigger
language plpgsql security definer
set search_path = ''
as $$
declare
  release public.profile_versions;
begin
  if tg_op = 'UPDATE' then
    new.published_at := old.published_at;
  end if;
  if new.published_at is null and new.visibility <> 'draft' then
    new.published_at := now();
  end if;

  if new.current_version_id is not null then
    select * into release from public.profile_versions where id = new.current_version_id;
    if not found or release.profile_id <> new.id then
      raise exception 'the current release % is not a release of listing %', new.current_version_id, new.id
        using errcode = '23503';
    end if;
    new.cover_image_path := release.cover_path;
    new.thumb_image_path := release.thumb_path;
    new.game_build := release.game_build;
  else
    new.cover_image_path := null;
    new.thumb_image_path := null;
    new.game_build := null;
  end if;

  new := ondri_private.apply_listing_author(new);
  new.is_class_specific := new.tags && public.class_tags();
  new.search_document := to_tsvector('simple', concat_ws(' ', new.name, new.summary, new.description,
    array_to_string(new.tags, ' '), new.author_name, new.author_handle));
  -- The change time follows the author's own edits, not the counters and copies kept here.
  if tg_op = 'INSERT' then
    new.updated_at := now();
  elsif (new.library_id, new.slug, new.name, new.summary, new.description, new.tags, new.game_version,
         new.highlights, new.banner_path, new.visibility, new.current_version_id)
        is distinct from
        (old.library_id, old.slug, old.name, old.summary, old.description, old.tags, old.game_version,
         old.highlights, old.banner_path, old.visibility, old.current_version_id) then
    new.updated_at := now();
  else
    new.updated_at := old.updated_at;
  end if;
  return new;
end
$$;

create or replace trigger published_profiles_keep before insert or update on ondri_private.published_profiles
  for each row execute function ondri_private.keep_listing();

-- A moderator's removal sticks: the author may neither change the listing (its
-- link name, its visibility) nor delete it and publish again under its name.
create or replace function ondri_private.keep_removed_listing() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  if old.moderation_state = 'removed' and ondri_private.is_client() then
    raise exception 'This UI was removed by moderation. Only moderation can change it.'
      using errcode = '42501';
  end if;
  return case when tg_op = 'DELETE' then old else new end;
end
$$;

create or replace trigger published_profiles_removed before update or delete on ondri_private.published_profiles
  for each row execute function ondri_private.keep_removed_listing();

-- A changed profile or follower count reaches every listing of that author:
-- touching the rows lets the listing trigger copy the author fields again.
create or replace function ondri_private.refresh_author_listings(author uuid) returns void
language sql security definer
set search_path = ''
as $$
  update ondri_private.published_profiles set user_id = user_id where user_id = author
$$;

create or replace function ondri_private.user_profiles_reach_listings() returns trigger
language plpgsql security definer
set search_path = ''
as $$
begin
  perform ondri_private.refresh_author_listings(new.user_id);
  return null;
end
$$;

create or replace trigger user_profiles_listings after insert or update on public.user_profiles
  for each row execute function ondri_private.user_profiles_reach_listings();

-- A release whose pictures or build change updates the listing it is current for.
create or replace function ondri_private.profile_versions_reach_listing() returns trigger
language plpgsql security definer
set search_path = ''
as $$
begin
  update ondri_private.published_profiles set current_version_id = current_version_id
   where current_version_id = new.id;
  return null;
end
$$;

create or replace trigger profile_versions_listing after update on public.profile_versions
  for each row execute function ondri_private.profile_versions_reach_listing();

-- ---------------------------------------------------------------------------
-- Who may reach a listing. A link-only listing is reached through its link
-- name: profile_by_slug notes each signed-in account it answers one for, and
-- only those accounts (and the author) may then read its releases, save it or
-- download it by its id.

create table if not exists ondri_private.link_visits (
  user_id uuid not null references auth.users (id) on delete cascade,
  profile_id uuid not null references ondri_private.published_profiles (id) on delete cascade,
  visited_at timestamptz not null default now(),
  constraint link_visits_pkey primary key (user_id, profile_id)
);
create index if not exists link_visits_listing on ondri_private.link_visits (profile_id);

create or replace function ondri_private.may_reach_listing(listing uuid, account uuid) returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (
    select 1 from ondri_private.published_profiles p
     where p.id = listing
       and (p.user_id = account
            or (p.moderation_state = 'visible'
                and (p.visibility = 'public'
                     or (p.visibility = 'unlisted'
                         and exists (select 1 from ondri_private.link_visits v
                                      where v.profile_id = p.id and v.user_id = account))))))
$$;

-- The caller may see the listing's releases and keep it among the saved ones.
create or replace function ondri_private.is_listing_readable(listing uuid) returns boolean
language sql stable security definer
set search_path = ''
as $$
  select ondri_private.may_reach_listing(listing, (select auth.uid()))
$$;

-- The caller may like the listing: a public one, or the caller's own.
create or replace function ondri_private.is_listing_likeable(listing uuid) returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (
    select 1 from ondri_private.published_profiles
     where id = listing
       and (user_id = (select auth.uid()) or (visibility = 'public' and moderation_state = 'visible')))
$$;

-- Whether the caller may add a release: an own listing that moderation has not removed.
create or replace function ondri_private.is_open_own_listing(listing uuid) returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (
    select 1 from ondri_private.published_profiles
     where id = listing and user_id = (select auth.uid()) and moderation_state <> 'removed')
$$;

-- The moderator's note, for the listing's author, the service and its
-- operators only. The request's role is the one it was given (SET ROLE), which
-- this function's own rights do not change.
create or replace function ondri_private.moderation_note_of(listing uuid) returns text
language sql stable security definer
set search_path = ''
as $$
  select coalesce((
    select moderation_note from ondri_private.published_profiles
     where id = listing
       and (user_id = (select auth.uid())
            or coalesce(nullif(current_setting('role', true), 'none'), session_user::text) not in ('anon', 'authenticated'))
  ), '')
$$;

revoke all on function ondri_private.claim_link_name() from public;
revoke all on function ondri_private.apply_listing_author(ondri_private.published_profiles) from public;
revoke all on function ondri_private.keep_listing() from public;
revoke all on function ondri_private.refresh_author_listings(uuid) from public;
revoke all on function ondri_private.user_profiles_reach_listings() from public;
revoke all on function ondri_private.profile_versions_reach_listing() from public;
revoke all on function ondri_private.may_reach_listing(uuid, uuid) from public;
revoke all on function ondri_private.is_listing_readable(uuid) from public;
revoke all on function ondri_private.is_listing_likeable(uuid) from public;
revoke all on function ondri_private.is_open_own_listing(uuid) from public;
grant execute on function ondri_private.is_listing_readable(uuid) to anon, authenticated;
grant execute on function ondri_private.is_listing_likeable(uuid) to authenticated;
grant execute on function ondri_private.is_open_own_listing(uuid) to authenticated;
grant execute on function ondri_private.moderation_note_of(uuid) to anon, authenticated, service_role;
-- may_reach_listing only ever answers for the caller: through is_listing_readable.
grant execute on function ondri_private.may_reach_listing(uuid, uuid) to service_role;

-- ---------------------------------------------------------------------------
-- The view clients use. It reads and writes the listings with the caller's own
-- rights and row rules; only the moderator's note is not a plain column.

drop view if exists public.published_profiles cascade;
create view public.published_profiles with (security_invoker = true) as
  select id, user_id, library_id, slug, name, summary, description, tags, game_version, highlights,
         banner_path, visibility, current_version_id, moderation_state,
         ondri_private.moderation_note_of(id) as moderation_note,
         author_name, author_avatar_url, author_banner_url, author_bio, author_handle,
         author_follower_count, author_links, cover_image_path, thumb_image_path, game_build,
         download_count, like_count, published_at, updated_at, is_class_specific, search_document
    from ondri_private.published_profiles;

-- Updates go through a trigger, so that the service and its operators can
-- still write the note through the view; clients may change the author's
-- columns only (the view's grants), under the table's row rules.
create or replace function ondri_private.update_published_profile() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  update ondri_private.published_profiles
     set library_id = new.library_id, slug = new.slug, name = new.name, summary = new.summary,
         description = new.description, tags = new.tags, game_version = new.game_version,
         highlights = new.highlights, banner_path = new.banner_path, visibility = new.visibility,
         current_version_id = new.current_version_id
   where id = old.id;
  if not found then
    return null;
  end if;
  if (new.user_id, new.moderation_state, new.moderation_note, new.download_count, new.like_count)
     is distinct from
     (old.user_id, old.moderation_state, old.moderation_note, old.download_count, old.like_count) then
    update ondri_private.published_profiles
       set user_id = new.user_id, moderation_state = new.moderation_state, moderation_note = new.moderation_note,
           download_count = new.download_count, like_count = new.like_count
     where id = old.id;
  end if;
  select * into new from public.published_profiles where id = old.id;
  return new;
end
$$;
grant execute on function ondri_private.update_published_profile() to authenticated, service_role;

create or replace trigger published_profiles_update instead of update on public.published_profiles
  for each row execute function ondri_private.update_published_profile();

-- ---------------------------------------------------------------------------
-- Rights and row rules.

alter table ondri_private.published_profiles enable row level security;
grant select (id, user_id, library_id, slug, name, summary, description, tags, game_version, highlights,
              banner_path, visibility, current_version_id, moderation_state, author_name, author_avatar_url,
              author_banner_url, author_bio, author_handle, author_follower_count, author_links,
              cover_image_path, thumb_image_path, game_build, download_count, like_count, published_at,
              updated_at, is_class_specific, search_document)
  on ondri_private.published_profiles to anon, authenticated;
grant insert (user_id, library_id, slug, name, summary, description, tags, game_version, highlights,
              banner_path, visibility, current_version_id)
  on ondri_private.published_profiles to authenticated;
grant update (library_id, slug, name, summary, description, tags, game_version, highlights,
              banner_path, visibility, current_version_id)
  on ondri_private.published_profiles to authenticated;
grant delete on ondri_private.published_profiles to authenticated;
grant all on ondri_private.published_profiles to service_role;

revoke all on public.published_profiles from anon, authenticated;
grant select on public.published_profiles to anon, authenticated;
grant insert (user_id, library_id, slug, name, summary, description, tags, game_version, highlights,
              banner_path, visibility, current_version_id)
  on public.published_profiles to authenticated;
grant update (library_id, slug, name, summary, description, tags, game_version, highlights,
              banner_path, visibility, current_version_id)
  on public.published_profiles to authenticated;
grant delete on public.published_profiles to authenticated;

drop policy if exists "listings: public ones, and the author's own" on ondri_private.published_profiles;
create policy "listings: public ones, and the author's own" on ondri_private.published_profiles
  for select to anon, authenticated
  using ((visibility = 'public' and moderation_state = 'visible') or user_id = (select auth.uid()));
drop policy if exists "listings: the author creates" on ondri_private.published_profiles;
create policy "listings: the author creates" on ondri_private.published_profiles
  for insert to authenticated with check (user_id = (select auth.uid()));
drop policy if exists "listings: the author changes" on ondri_private.published_profiles;
create policy "listings: the author changes" on ondri_private.published_profiles
  for update to authenticated
  using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()));
drop policy if exists "listings: the author removes" on ondri_private.published_profiles;
create policy "listings: the author removes" on ondri_private.published_profiles
  for delete to authenticated using (user_id = (select auth.uid()));

-- A release, once published, stays as it was published: its package, hash,
-- version and date never change and it is never taken away on its own (it
-- goes with its listing). The author may only give it new pictures.
alter table public.profile_versions enable row level security;
revoke all on public.profile_versions from anon, authenticated;
grant select on public.profile_versions to anon, authenticated;
grant insert on public.profile_versions to authenticated;
grant update (screenshot_paths, cover_path, thumb_path) on public.profile_versions to authenticated;

drop policy if exists "releases: of reachable listings" on public.profile_versions;
create policy "releases: of reachable listings" on public.profile_versions
  for select to anon, authenticated using (ondri_private.is_listing_readable(profile_id));
drop policy if exists "releases: the author adds to an open listing" on public.profile_versions;
create policy "releases: the author adds to an open listing" on public.profile_versions
  for insert to authenticated
  with check (user_id = (select auth.uid()) and ondri_private.is_open_own_listing(profile_id));
drop policy if exists "releases: the author changes the pictures" on public.profile_versions;
create policy "releases: the author changes the pictures" on public.profile_versions
  for update to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid()) and ondri_private.is_open_own_listing(profile_id));
