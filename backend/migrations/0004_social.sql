-- Likes, saved listings, named lists, follows and reports: one row per
-- relation. Reads without an owner filter count on the row rules to answer
-- the caller's own rows only.

create table if not exists public.profile_likes (
  profile_id uuid not null references ondri_private.published_profiles (id) on delete cascade,
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  constraint profile_likes_pkey primary key (profile_id, user_id)
);
create index if not exists profile_likes_user on public.profile_likes (user_id, created_at desc);

create table if not exists public.saved_profiles (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  profile_id uuid not null references ondri_private.published_profiles (id) on delete cascade,
  created_at timestamptz not null default now(),
  constraint saved_profiles_pkey primary key (user_id, profile_id)
);

create table if not exists public.ui_collections (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  name text not null
    constraint ui_collections_name check (char_length(name) between 1 and 60 and name = btrim(name)),
  created_at timestamptz not null default now()
);
create index if not exists ui_collections_user on public.ui_collections (user_id);

create table if not exists public.ui_collection_items (
  collection_id uuid not null references public.ui_collections (id) on delete cascade,
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  profile_id uuid not null references ondri_private.published_profiles (id) on delete cascade,
  created_at timestamptz not null default now(),
  constraint ui_collection_items_pkey primary key (collection_id, profile_id)
);
create index if not exists ui_collection_items_user on public.ui_collection_items (user_id);

create table if not exists public.creator_follows (
  creator_id uuid not null references auth.users (id) on delete cascade,
  follower_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  constraint creator_follows_pkey primary key (creator_id, follower_id),
  constraint creator_follows_not_self check (creator_id <> follower_id)
);
create index if not exists creator_follows_follower on public.creator_follows (follower_id, created_at desc);

create table if not exists public.profile_reports (
  id uuid primary key default gen_random_uuid(),
  profile_id uuid not null references ondri_private.published_profiles (id) on delete cascade,
  reporter_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  reason text not null
    constraint profile_reports_reason check (reason in ('malware', 'stolen', 'illegal', 'broken', 'spam', 'other')),
  details text not null default ''
    constraint profile_reports_details_length check (char_length(details) <= 2000),
  created_at timestamptz not null default now()
);

-- ---------------------------------------------------------------------------
-- Counters kept on the listings. Each is counted again while the row it is
-- kept on is locked, so that likes and follows arriving at once all count:
-- the count runs after the lock is granted and sees every like committed
-- before it.

create or replace function ondri_private.profile_likes_count() returns trigger
language plpgsql security definer
set search_path = ''
as $$
declare
  listing uuid := coalesce(new.profile_id, old.profile_id);
begin
  perform 1 from ondri_private.published_profiles where id = listing for no key update;
  update ondri_private.published_profiles
     set like_count = (select count(*) from public.profile_likes where profile_id = listing)
   where id = listing;
  return null;
end
$$;

create or replace trigger profile_likes_count after insert or delete on public.profile_likes
  for each row execute function ondri_private.profile_likes_count();

create or replace function ondri_private.creator_follows_count() returns trigger
language plpgsql security definer
set search_path = ''
as $$
declare
  creator uuid := coalesce(new.creator_id, old.creator_id);
begin
  perform pg_advisory_xact_lock(hashtextextended('creator_follows:' || creator::text, 0));
  perform ondri_private.refresh_author_listings(creator);
  return null;
end
$$;

create or replace trigger creator_follows_count after insert or delete on public.creator_follows
  for each row execute function ondri_private.creator_follows_count();

revoke all on function ondri_private.profile_likes_count() from public;
revoke all on function ondri_private.creator_follows_count() from public;

-- Whether the caller owns a named list.
create or replace function ondri_private.is_own_collection(collection uuid) returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (select 1 from public.ui_collections where id = collection and user_id = (select auth.uid()))
$$;
revoke all on function ondri_private.is_own_collection(uuid) from public;
grant execute on function ondri_private.is_own_collection(uuid) to authenticated;

-- ---------------------------------------------------------------------------
-- Row rules.

alter table public.profile_likes enable row level security;
revoke all on public.profile_likes from anon, authenticated;
grant select, insert, delete on public.profile_likes to authenticated;
drop policy if exists "likes: own, read" on public.profile_likes;
create policy "likes: own, read" on public.profile_likes
  for select to authenticated using (user_id = (select auth.uid()));
drop policy if exists "likes: own, of public listings" on public.profile_likes;
create policy "likes: own, of public listings" on public.profile_likes
  for insert to authenticated
  with check (user_id = (select auth.uid()) and ondri_private.is_listing_likeable(profile_id));
drop policy if exists "likes: own, remove" on public.profile_likes;
create policy "likes: own, remove" on public.profile_likes
  for delete to authenticated using (user_id = (select auth.uid()));

alter table public.saved_profiles enable row level security;
revoke all on public.saved_profiles from anon, authenticated;
grant select, insert, update, delete on public.saved_profiles to authenticated;
drop policy if exists "saved: own, read" on public.saved_profiles;
create policy "saved: own, read" on public.saved_profiles
  for select to authenticated using (user_id = (select auth.uid()));
drop policy if exists "saved: own, of reachable listings" on public.saved_profiles;
create policy "saved: own, of reachable listings" on public.saved_profiles
  for insert to authenticated
  with check (user_id = (select auth.uid()) and ondri_private.is_listing_readable(profile_id));
drop policy if exists "saved: own, change" on public.saved_profiles;
create policy "saved: own, change" on public.saved_profiles
  for update to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid()) and ondri_private.is_listing_readable(profile_id));
drop policy if exists "saved: own, remove" on public.saved_profiles;
create policy "saved: own, remove" on public.saved_profiles
  for delete to authenticated using (user_id = (select auth.uid()));

alter table public.ui_collections enable row level security;
revoke all on public.ui_collections from anon, authenticated;
grant select, insert, update, delete on public.ui_collections to authenticated;
drop policy if exists "lists: own, read" on public.ui_collections;
create policy "lists: own, read" on public.ui_collections
  for select to authenticated using (user_id = (select auth.uid()));
drop policy if exists "lists: own, create" on public.ui_collections;
create policy "lists: own, create" on public.ui_collections
  for insert to authenticated with check (user_id = (select auth.uid()));
drop policy if exists "lists: own, change" on public.ui_collections;
create policy "lists: own, change" on public.ui_collections
  for update to authenticated
  using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()));
drop policy if exists "lists: own, remove" on public.ui_collections;
create policy "lists: own, remove" on public.ui_collections
  for delete to authenticated using (user_id = (select auth.uid()));

alter table public.ui_collection_items enable row level security;
revoke all on public.ui_collection_items from anon, authenticated;
grant select, insert, update, delete on public.ui_collection_items to authenticated;
drop policy if exists "list items: own, read" on public.ui_collection_items;
create policy "list items: own, read" on public.ui_collection_items
  for select to authenticated using (user_id = (select auth.uid()));
drop policy if exists "list items: own, into own lists" on public.ui_collection_items;
create policy "list items: own, into own lists" on public.ui_collection_items
  for insert to authenticated
  with check (user_id = (select auth.uid()) and ondri_private.is_own_collection(collection_id)
              and ondri_private.is_listing_readable(profile_id));
drop policy if exists "list items: own, change" on public.ui_collection_items;
create policy "list items: own, change" on public.ui_collection_items
  for update to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid()) and ondri_private.is_own_collection(collection_id)
              and ondri_private.is_listing_readable(profile_id));
drop policy if exists "list items: own, remove" on public.ui_collection_items;
create policy "list items: own, remove" on public.ui_collection_items
  for delete to authenticated using (user_id = (select auth.uid()));

alter table public.creator_follows enable row level security;
revoke all on public.creator_follows from anon, authenticated;
grant select, insert, delete on public.creator_follows to authenticated;
drop policy if exists "follows: the follower reads" on public.creator_follows;
create policy "follows: the follower reads" on public.creator_follows
  for select to authenticated using (follower_id = (select auth.uid()));
drop policy if exists "follows: the follower follows" on public.creator_follows;
create policy "follows: the follower follows" on public.creator_follows
  for insert to authenticated with check (follower_id = (select auth.uid()));
drop policy if exists "follows: the follower stops" on public.creator_follows;
create policy "follows: the follower stops" on public.creator_follows
  for delete to authenticated using (follower_id = (select auth.uid()));

-- Reports are written, never read back, by the reporter.
alter table public.profile_reports enable row level security;
revoke all on public.profile_reports from anon, authenticated;
grant insert (profile_id, reporter_id, reason, details) on public.profile_reports to authenticated;
drop policy if exists "reports: the reporter files one" on public.profile_reports;
create policy "reports: the reporter files one" on public.profile_reports
  for insert to authenticated
  with check (reporter_id = (select auth.uid()) and ondri_private.is_listing_readable(profile_id));
