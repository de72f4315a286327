-- Remote procedures. Each answers a list of rows; the listing procedures
-- answer rows of the Explore card shape (`listing_cards`). The ones granted to
-- service_role alone are for the edge functions (backend/functions).

drop view if exists public.listing_cards cascade;
create view public.listing_cards with (security_invoker = true) as
  select id, user_id, library_id, slug, name, summary, description, tags, game_version, visibility,
         author_name, author_avatar_url, author_banner_url, author_bio, author_handle, author_links,
         author_follower_count, cover_image_path, thumb_image_path, banner_path, game_build, highlights,
         download_count, like_count, published_at, current_version_id
    from public.published_profiles;

revoke all on public.listing_cards from anon, authenticated;
grant select on public.listing_cards to anon, authenticated;

-- The listing a link name names, when the caller may open it that way:
-- public and link-only listings that moderation left visible, and every own
-- listing for its author.
create or replace function ondri_private.listing_by_slug(p_slug text)
returns ondri_private.published_profiles
language sql stable security definer
set search_path = ''
as $$
  select p.*
    from ondri_private.published_profiles p
   where p.slug = lower(btrim(p_slug))
     and ((p.visibility in ('public', 'unlisted') and p.moderation_state = 'visible')
          or p.user_id = (select auth.uid()))
$$;
revoke all on function ondri_private.listing_by_slug(text) from public;

-- Notes that a signed-in account reached a link-only listing through its link
-- name, which lets it read the listing's releases and save it by its id.
create or replace function ondri_private.note_link_visit(listing ondri_private.published_profiles) returns void
language sql security definer
set search_path = ''
as $$
  insert into ondri_private.link_visits (user_id, profile_id)
  select (select auth.uid()), listing.id
   where (select auth.uid()) is not null
     and listing.id is not null
     and listing.visibility = 'unlisted'
     and listing.user_id <> (select auth.uid())
  on conflict (user_id, profile_id) do nothing
$$;
revoke all on function ondri_private.note_link_visit(ondri_private.published_profiles) from public;

-- A listing by its link name (the first row is used); it answers for a
-- link-only listing too. Not read-only: it notes the visit.
create or replace function public.profile_by_slug(p_slug text)
returns setof public.listing_cards
language plpgsql security definer
set search_path = ''
as $$
declare
  listing ondri_private.published_profiles := ondri_private.listing_by_slug(p_slug);
begin
  if listing.id is null then
    return;
  end if;
  perform ondri_private.note_link_visit(listing);
  return query select c.* from public.listing_cards c where c.id = listing.id;
end
$$;

-- The releases of a listing by its link name, newest first: how a link-only
-- listing's releases are read (by its id they are the author's and the
-- accounts' that reached it through the link name).
create or replace function public.releases_by_slug(p_slug text)
returns setof public.profile_versions
language plpgsql security definer
set search_path = ''
as $$
declare
  listing ondri_private.published_profiles := ondri_private.listing_by_slug(p_slug);
begin
  if listing.id is null then
    return;
  end if;
  perform ondri_private.note_link_visit(listing);
  return query select v.* from public.profile_versions v where v.profile_id = listing.id order by v.created_at desc;
end
$$;

-- The release that installs now, for each of the given link names that can
-- be installed from: its version and when it was published. At most 200
-- names, as many as the program keeps installed UIs.
create or replace function public.listing_updates(p_slugs text[])
returns table (slug text, name text, current_version_id uuid, version text, published_at timestamptz)
language plpgsql stable security definer
set search_path = ''
as $$
begin
  if cardinality(p_slugs) > 200 then
    raise exception 'listing_updates takes at most 200 link names, not %', cardinality(p_slugs)
      using errcode = '22023';
  end if;
  return query
  select p.slug, p.name, p.current_version_id, v.version, v.created_at
    from ondri_private.published_profiles p
    left join public.profile_versions v on v.id = p.current_version_id
   where p.slug = any (select lower(btrim(s)) from unnest(p_slugs) as s)
     and ((p.visibility in ('public', 'unlisted') and p.moderation_state = 'visible')
          or p.user_id = (select auth.uid()))
   order by p.slug;
end
$$;

-- The caller's saved listings that can still be opened, last saved first.
create or replace function public.my_saved_listings()
returns setof public.listing_cards
language sql stable security definer
set search_path = ''
as $$
  select c.*
    from public.saved_profiles s
    join public.listing_cards c on c.id = s.profile_id
   where s.user_id = (select auth.uid())
     and ondri_private.may_reach_listing(s.profile_id, (select auth.uid()))
   order by s.created_at desc
$$;

-- The caller's liked listings that can still be opened, last liked first.
create or replace function public.my_liked_listings()
returns setof public.listing_cards
language sql stable security definer
set search_path = ''
as $$
  select c.*
    from public.profile_likes l
    join public.listing_cards c on c.id = l.profile_id
   where l.user_id = (select auth.uid())
     and ondri_private.may_reach_listing(l.profile_id, (select auth.uid()))
   order by l.created_at desc
$$;

-- Whether an account has a creator page: a public listing moderation left visible.
create or replace function ondri_private.has_creator_page(account uuid) returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (select 1 from ondri_private.published_profiles p
                  where p.user_id = account and p.visibility = 'public' and p.moderation_state = 'visible')
$$;
revoke all on function ondri_private.has_creator_page(uuid) from public;

-- The accounts that follow the caller, newest first; `has_page` tells whether
-- the follower has a creator page (a public listing) to open.
create or replace function public.my_followers()
returns table (user_id uuid, name text, handle text, avatar_url text, followed_at timestamptz, has_page boolean)
language sql stable security definer
set search_path = ''
as $$
  select f.follower_id, coalesce(nullif(btrim(u.display_name), ''), ''), u.handle, u.avatar_url, f.created_at,
         ondri_private.has_creator_page(f.follower_id)
    from public.creator_follows f
    left join public.user_profiles u on u.user_id = f.follower_id
   where f.creator_id = (select auth.uid())
   order by f.created_at desc
$$;

-- The creators a creator follows, newest first. Only creators with a page are
-- named: an account without a public listing has no identity to show.
create or replace function public.creator_following(p_creator_id uuid)
returns table (user_id uuid, name text, handle text, avatar_url text, followed_at timestamptz)
language sql stable security definer
set search_path = ''
as $$
  select f.creator_id, coalesce(nullif(btrim(u.display_name), ''), ''), u.handle, u.avatar_url, f.created_at
    from public.creator_follows f
    left join public.user_profiles u on u.user_id = f.creator_id
   where f.follower_id = p_creator_id
     and ondri_private.has_creator_page(f.creator_id)
   order by f.created_at desc
$$;

revoke all on function public.profile_by_slug(text) from public;
revoke all on function public.releases_by_slug(text) from public;
revoke all on function public.listing_updates(text[]) from public;
revoke all on function public.my_saved_listings() from public, anon;
revoke all on function public.my_liked_listings() from public, anon;
revoke all on function public.my_followers() from public, anon;
revoke all on function public.creator_following(uuid) from public;
grant execute on function public.profile_by_slug(text) to anon, authenticated;
grant execute on function public.releases_by_slug(text) to anon, authenticated;
grant execute on function public.listing_updates(text[]) to anon, authenticated;
grant execute on function public.my_saved_listings() to authenticated;
grant execute on function public.my_liked_listings() to authenticated;
grant execute on function public.my_followers() to authenticated;
grant execute on function public.creator_following(uuid) to anon, authenticated;

-- ---------------------------------------------------------------------------
-- For the edge functions, which call them with the service's key.

-- download-profile: the release a caller may download, with what its answer
-- names. The current release when no release is given, else the newest. A
-- link-only listing is downloadable by the accounts that reached it through
-- its link name, and by whoever gives that link name.
create or replace function public.release_for_download(
  p_profile_id uuid, p_version_id uuid, p_user_id uuid, p_slug text default null)
returns table (profile_name text, slug text, version_id uuid, version text, package_path text,
               size_bytes bigint, sha256 text)
language sql stable security definer
set search_path = ''
as $$
  select p.name, p.slug, v.id, v.version, v.package_path, v.package_size_bytes, v.package_sha256
    from ondri_private.published_profiles p
    join public.profile_versions v on v.profile_id = p.id
   where p.id = p_profile_id
     and (ondri_private.may_reach_listing(p.id, p_user_id)
          or (p.moderation_state = 'visible' and p.visibility = 'unlisted'
              and p_slug is not null and p.slug = lower(btrim(p_slug))))
     and (v.id = p_version_id
          or (p_version_id is null and v.id = coalesce(p.current_version_id,
                (select n.id from public.profile_versions n where n.profile_id = p.id
                  order by n.created_at desc limit 1))))
$$;

-- One download is one account's first download link for a release; a
-- signed-out caller's every link counts, there being nobody to tell apart.
create table if not exists ondri_private.release_downloads (
  version_id uuid not null references public.profile_versions (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  downloaded_at timestamptz not null default now(),
  constraint release_downloads_pkey primary key (version_id, user_id)
);
create index if not exists release_downloads_user on ondri_private.release_downloads (user_id);

create or replace function public.count_download(p_version_id uuid, p_user_id uuid)
returns table (counted boolean)
language plpgsql security definer
set search_path = ''
as $$
declare
  listing uuid;
begin
  select profile_id into listing from public.profile_versions where id = p_version_id;
  if listing is null then
    return query select false;
    return;
  end if;
  if p_user_id is not null then
    insert into ondri_private.release_downloads (version_id, user_id) values (p_version_id, p_user_id)
      on conflict do nothing;
    if not found then
      return query select false;
      return;
    end if;
  end if;
  update ondri_private.published_profiles set download_count = download_count + 1 where id = listing;
  return query select true;
end
$$;

-- delete-account: every stored object of an account in the program's buckets.
create or replace function public.account_objects(p_user_id uuid)
returns table (bucket_id text, name text)
language sql stable security definer
set search_path = ''
as $$
  select o.bucket_id, o.name
    from storage.objects o
   where o.bucket_id in ('ondri-profile-packages', 'ondri-backups', 'ondri-avatars', 'ondri-profile-screenshots')
     and (split_part(o.name, '/', 1) = p_user_id::text or o.owner = p_user_id)
   order by o.bucket_id, o.name
$$;

-- blizzard-callback: a Battle.net sign-in begins for an account, and ends
-- once, when the browser comes back with its state within ten minutes.
create or replace function public.begin_blizzard_sign_in(p_state text, p_user_id uuid, p_region text)
returns table (state text)
language sql security definer
set search_path = ''
as $$
  delete from ondri_private.blizzard_sign_ins where expires_at < now();
  insert into ondri_private.blizzard_sign_ins (state, user_id, region) values (p_state, p_user_id, p_region)
  returning state;
$$;

create or replace function public.take_blizzard_sign_in(p_state text)
returns table (user_id uuid, region text)
language sql security definer
set search_path = ''
as $$
  delete from ondri_private.blizzard_sign_ins s
   where s.state = p_state and s.expires_at >= now()
  returning s.user_id, s.region;
$$;

revoke all on function public.release_for_download(uuid, uuid, uuid, text) from public, anon, authenticated;
revoke all on function public.count_download(uuid, uuid) from public, anon, authenticated;
revoke all on function public.account_objects(uuid) from public, anon, authenticated;
revoke all on function public.begin_blizzard_sign_in(text, uuid, text) from public, anon, authenticated;
revoke all on function public.take_blizzard_sign_in(text) from public, anon, authenticated;
grant execute on function public.release_for_download(uuid, uuid, uuid, text) to service_role;
grant execute on function public.count_download(uuid, uuid) to service_role;
grant execute on function public.account_objects(uuid) to service_role;
grant execute on function public.begin_blizzard_sign_in(text, uuid, text) to service_role;
grant execute on function public.take_blizzard_sign_in(text) to service_role;
grant select, insert, update, delete on ondri_private.blizzard_sign_ins to service_role;
grant select on ondri_private.release_downloads to service_role;
