-- Published UIs (listings) and their releases. The author writes the details;
-- the backend keeps the author fields, the counters, the publication time, the
-- card pictures and game build of the current release, the class flag and the
-- search document.

create table public.published_profiles (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  library_id uuid,
  slug text not null
    constraint published_profiles_slug_key unique
    constraint published_profiles_slug_format check (
      char_length(slug) between 3 and 64 and slug ~ '^[a-z0-9][a-z0-9-]*$'
    ),
  name text not null,
  summary text not null default '',
  description text not null default '',
  tags text[] not null default '{}',
  game_version text not null,
  highlights text[] not null default '{}',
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
  download_count integer not null default 0,
  like_count integer not null default 0,
  published_at timestamptz,
  updated_at timestamptz not null default now(),
  is_class_specific boolean not null default false,
  search_document tsvector not null default ''::tsvector
);

create index published_profiles_author on public.published_profiles (user_id);
create index published_profiles_public on public.published_profiles (published_at desc)
  where visibility = 'public' and moderation_state = 'visible';
create index published_profiles_search on public.published_profiles using gin (search_document);
create index published_profiles_tags on public.published_profiles using gin (tags);

create table public.profile_versions (
  id uuid primary key default gen_random_uuid(),
  profile_id uuid not null references public.published_profiles (id) on delete cascade,
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  version text not null
    constraint profile_versions_version_format check (version ~ '^[0-9]+\.[0-9]+\.[0-9]+$'),
  changelog text not null default '',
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
  addon_count integer not null default 0,
  settings_count integer not null default 0,
  created_at timestamptz not null default now(),
  -- optional group: an earlier schema lacks these
  game_build text,
  shared_addons jsonb
    constraint profile_versions_shared_addons_list check (shared_addons is null or jsonb_typeof(shared_addons) = 'array'),
  constraint profile_versions_version_key unique (profile_id, version)
);

create index profile_versions_listing on public.profile_versions (profile_id, created_at desc);

alter table public.published_profiles
  add constraint published_profiles_current_version_fkey
  foreign key (current_version_id) references public.profile_versions (id) on delete set null;

-- The game's classes as listing tags: a listing tagged with one is class-specific.
create or replace function public.class_tags() returns text[]
language sql immutable
set search_path = ''
as $$
  select array['Death Knight', 'Demon Hunter', 'Druid', 'Evoker', 'Hunter', 'Mage', 'Monk',
               'Paladin', 'Priest', 'Rogue', 'Shaman', 'Warlock', 'Warrior']
$$;

-- The author's creator fields and follower count, as every listing of theirs shows them.
create or replace function public.apply_listing_author(listing public.published_profiles)
returns public.published_profiles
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

create or replace function public.keep_listing() returns trigger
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

  new := public.apply_listing_author(new);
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

create trigger published_profiles_keep before insert or update on public.published_profiles
  for each row execute function public.keep_listing();

-- A changed profile or follower count reaches every listing of that author:
-- touching the rows lets the listing trigger copy the author fields again.
create or replace function public.refresh_author_listings(author uuid) returns void
language sql security definer
set search_path = ''
as $$
  update public.published_profiles set user_id = user_id where user_id = author
$$;

create or replace function public.user_profiles_reach_listings() returns trigger
language plpgsql security definer
set search_path = ''
as $$
begin
  perform public.refresh_author_listings(new.user_id);
  return null;
end
$$;

create trigger user_profiles_listings after insert or update on public.user_profiles
  for each row execute function public.user_profiles_reach_listings();

-- A release whose pictures or build change updates the listing it is current for.
create or replace function public.profile_versions_reach_listing() returns trigger
language plpgsql security definer
set search_path = ''
as $$
begin
  update public.published_profiles set current_version_id = current_version_id
   where current_version_id = new.id;
  return null;
end
$$;

create trigger profile_versions_listing after update on public.profile_versions
  for each row execute function public.profile_versions_reach_listing();

-- Whether the caller may see a listing's releases: its author always; anyone
-- else while it is visible and public or reachable by its link.
create or replace function public.is_listing_readable(listing uuid) returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (
    select 1 from public.published_profiles
     where id = listing
       and (user_id = (select auth.uid())
            or (visibility in ('public', 'unlisted') and moderation_state = 'visible')))
$$;

-- Whether the caller may add a release: an own listing that moderation has not removed.
create or replace function public.is_open_own_listing(listing uuid) returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (
    select 1 from public.published_profiles
     where id = listing and user_id = (select auth.uid()) and moderation_state <> 'removed')
$$;

revoke all on function public.apply_listing_author(public.published_profiles) from public, anon, authenticated;
revoke all on function public.refresh_author_listings(uuid) from public, anon, authenticated;
revoke all on function public.keep_listing() from public, anon, authenticated;
revoke all on function public.user_profiles_reach_listings() from public, anon, authenticated;
revoke all on function public.profile_versions_reach_listing() from public, anon, authenticated;
revoke all on function public.is_listing_readable(uuid) from public, anon, authenticated;
revoke all on function public.is_open_own_listing(uuid) from public, anon, authenticated;
grant execute on function public.is_listing_readable(uuid) to anon, authenticated;
grant execute on function public.is_open_own_listing(uuid) to authenticated;

alter table public.published_profiles enable row level security;
revoke all on public.published_profiles from anon, authenticated;
grant select on public.published_profiles to anon, authenticated;
grant insert (user_id, library_id, slug, name, summary, description, tags, game_version, highlights,
              banner_path, visibility, current_version_id)
  on public.published_profiles to authenticated;
grant update (library_id, slug, name, summary, description, tags, game_version, highlights,
              banner_path, visibility, current_version_id)
  on public.published_profiles to authenticated;
grant delete on public.published_profiles to authenticated;

create policy "listings: public ones, and the author's own" on public.published_profiles
  for select to anon, authenticated
  using ((visibility = 'public' and moderation_state = 'visible') or user_id = (select auth.uid()));
create policy "listings: the author creates" on public.published_profiles
  for insert to authenticated with check (user_id = (select auth.uid()));
create policy "listings: the author changes" on public.published_profiles
  for update to authenticated
  using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()));
create policy "listings: the author removes" on public.published_profiles
  for delete to authenticated using (user_id = (select auth.uid()));

alter table public.profile_versions enable row level security;
revoke all on public.profile_versions from anon, authenticated;
grant select on public.profile_versions to anon, authenticated;
grant insert, update, delete on public.profile_versions to authenticated;

create policy "releases: of readable listings" on public.profile_versions
  for select to anon, authenticated using (public.is_listing_readable(profile_id));
create policy "releases: the author adds to an open listing" on public.profile_versions
  for insert to authenticated
  with check (user_id = (select auth.uid()) and public.is_open_own_listing(profile_id));
create policy "releases: the author changes" on public.profile_versions
  for update to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid()) and public.is_open_own_listing(profile_id));
create policy "releases: the author removes" on public.profile_versions
  for delete to authenticated using (user_id = (select auth.uid()));
