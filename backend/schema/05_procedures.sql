-- Remote procedures. Each answers a list of rows; the listing procedures
-- answer rows of the Explore card shape (`listing_cards`).

create view public.listing_cards with (security_invoker = true) as
  select id, user_id, library_id, slug, name, summary, description, tags, game_version, visibility,
         author_name, author_avatar_url, author_banner_url, author_bio, author_handle, author_links,
         author_follower_count, cover_image_path, thumb_image_path, banner_path, game_build, highlights,
         download_count, like_count, published_at, current_version_id
    from public.published_profiles;

revoke all on public.listing_cards from anon, authenticated;
grant select on public.listing_cards to anon, authenticated;

-- A listing by its link name: public and link-only listings for everybody,
-- every own listing for its author.
create or replace function public.profile_by_slug(p_slug text)
returns setof public.listing_cards
language sql stable security definer
set search_path = ''
as $$
  select c.*
    from public.listing_cards c
    join public.published_profiles p on p.id = c.id
   where p.slug = lower(btrim(p_slug))
     and ((p.visibility in ('public', 'unlisted') and p.moderation_state = 'visible')
          or p.user_id = (select auth.uid()))
$$;

-- The release that installs now, for each of the given link names that can
-- be installed from: its version and when it was published.
create or replace function public.listing_updates(p_slugs text[])
returns table (slug text, name text, current_version_id uuid, version text, published_at timestamptz)
language sql stable security definer
set search_path = ''
as $$
  select p.slug, p.name, p.current_version_id, v.version, v.created_at
    from public.published_profiles p
    left join public.profile_versions v on v.id = p.current_version_id
   where p.slug = any (select lower(btrim(s)) from unnest(p_slugs) as s)
     and ((p.visibility in ('public', 'unlisted') and p.moderation_state = 'visible')
          or p.user_id = (select auth.uid()))
   order by p.slug
$$;

-- The caller's saved listings that can still be opened, last saved first.
create or replace function public.my_saved_listings()
returns setof public.listing_cards
language sql stable security definer
set search_path = ''
as $$
  select c.*
    from public.saved_profiles s
    join public.published_profiles p on p.id = s.profile_id
    join public.listing_cards c on c.id = p.id
   where s.user_id = (select auth.uid())
     and ((p.visibility in ('public', 'unlisted') and p.moderation_state = 'visible')
          or p.user_id = (select auth.uid()))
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
    join public.published_profiles p on p.id = l.profile_id
    join public.listing_cards c on c.id = p.id
   where l.user_id = (select auth.uid())
     and ((p.visibility in ('public', 'unlisted') and p.moderation_state = 'visible')
          or p.user_id = (select auth.uid()))
   order by l.created_at desc
$$;

-- The accounts that follow the caller, newest first; `has_page` tells whether
-- the follower has a creator page (a public listing) to open.
create or replace function public.my_followers()
returns table (user_id uuid, name text, handle text, avatar_url text, followed_at timestamptz, has_page boolean)
language sql stable security definer
set search_path = ''
as $$
  select f.follower_id, coalesce(nullif(btrim(u.display_name), ''), ''), u.handle, u.avatar_url, f.created_at,
         exists (select 1 from public.published_profiles p
                  where p.user_id = f.follower_id and p.visibility = 'public' and p.moderation_state = 'visible')
    from public.creator_follows f
    left join public.user_profiles u on u.user_id = f.follower_id
   where f.creator_id = (select auth.uid())
   order by f.created_at desc
$$;

-- The creators a creator follows, newest first.
create or replace function public.creator_following(p_creator_id uuid)
returns table (user_id uuid, name text, handle text, avatar_url text, followed_at timestamptz)
language sql stable security definer
set search_path = ''
as $$
  select f.creator_id, coalesce(nullif(btrim(u.display_name), ''), ''), u.handle, u.avatar_url, f.created_at
    from public.creator_follows f
    left join public.user_profiles u on u.user_id = f.creator_id
   where f.follower_id = p_creator_id
   order by f.created_at desc
$$;

revoke all on function public.profile_by_slug(text) from public;
revoke all on function public.listing_updates(text[]) from public;
revoke all on function public.my_saved_listings() from public, anon;
revoke all on function public.my_liked_listings() from public, anon;
revoke all on function public.my_followers() from public, anon;
revoke all on function public.creator_following(uuid) from public;
grant execute on function public.profile_by_slug(text) to anon, authenticated;
grant execute on function public.listing_updates(text[]) to anon, authenticated;
grant execute on function public.my_saved_listings() to authenticated;
grant execute on function public.my_liked_listings() to authenticated;
grant execute on function public.my_followers() to authenticated;
grant execute on function public.creator_following(uuid) to anon, authenticated;
