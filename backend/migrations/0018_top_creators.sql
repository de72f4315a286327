-- The creators Explore ranks, counted here over every listing rather than over
-- the page of listings a client happens to have loaded: each account with a
-- public listing that moderation left visible, with how many such listings it
-- has and their downloads together, most downloaded first. The author fields
-- are the ones every listing of the account carries (apply_listing_author).
-- Applied again, it replaces the function by the same.

create index if not exists published_profiles_public_author
  on ondri_private.published_profiles (user_id)
  where visibility = 'public' and moderation_state = 'visible';

create or replace function public.top_creators(p_limit integer default 10)
returns table (
  creator_id uuid,
  name text,
  avatar_url text,
  follower_count integer,
  public_count integer,
  downloads bigint
)
language sql stable security definer
set search_path = ''
as $$
  select p.user_id,
         max(p.author_name),
         max(p.author_avatar_url),
         max(p.author_follower_count)::integer,
         count(*)::integer,
         coalesce(sum(p.download_count), 0)::bigint
    from ondri_private.published_profiles p
   where p.visibility = 'public' and p.moderation_state = 'visible'
   group by p.user_id
   order by 6 desc, 5 desc, 1
   limit least(greatest(coalesce(p_limit, 10), 1), 50)
$$;

revoke all on function public.top_creators(integer) from public;
grant execute on function public.top_creators(integer) to anon, authenticated, service_role;
