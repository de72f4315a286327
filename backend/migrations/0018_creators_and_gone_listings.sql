-- Two things the players are told that the page alone cannot know: how many
-- public UIs each creator has, and which saved or liked UI went away.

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

-- What a player kept, named after it went. When a listing goes (its author
-- takes it down, or its account is removed), the likes, saves and list items
-- go with it; each other account that liked or saved it keeps the listing's
-- name here first, so that its Saved and Liked tabs can say which UI went
-- instead of losing it without a word, on any PC. my_gone_listings reads the
-- caller's; forget_gone_listings drops the ones the player was told of.
create table if not exists ondri_private.gone_kept_listings (
  user_id uuid not null references auth.users (id) on delete cascade,
  profile_id uuid not null,
  kind text not null constraint gone_kept_listings_kind check (kind in ('saved', 'liked')),
  name text not null,
  gone_at timestamptz not null default now(),
  constraint gone_kept_listings_pkey primary key (user_id, profile_id, kind)
);
revoke all on ondri_private.gone_kept_listings from public, anon, authenticated;
grant all on ondri_private.gone_kept_listings to service_role;

create or replace function ondri_private.note_gone_kept_listings() returns trigger
language plpgsql security definer
set search_path = ''
as $$
begin
  insert into ondri_private.gone_kept_listings (user_id, profile_id, kind, name)
  select s.user_id, old.id, 'saved', old.name
    from public.saved_profiles s
   where s.profile_id = old.id and s.user_id <> old.user_id
  union all
  select l.user_id, old.id, 'liked', old.name
    from public.profile_likes l
   where l.profile_id = old.id and l.user_id <> old.user_id
  on conflict (user_id, profile_id, kind) do update set name = excluded.name, gone_at = excluded.gone_at;
  return old;
end
$$;
revoke all on function ondri_private.note_gone_kept_listings() from public;

-- Before the row goes: the likes and saves still name it then.
create or replace trigger published_profiles_note_gone_kept
  before delete on ondri_private.published_profiles
  for each row execute function ondri_private.note_gone_kept_listings();

create or replace function public.my_gone_listings()
returns table (profile_id uuid, kind text, name text, gone_at timestamptz)
language sql stable security definer
set search_path = ''
as $$
  select g.profile_id, g.kind, g.name, g.gone_at
    from ondri_private.gone_kept_listings g
   where g.user_id = (select auth.uid())
   order by g.gone_at desc, g.name
$$;

create or replace function public.forget_gone_listings(p_kind text, p_profile_ids uuid[])
returns void
language plpgsql security definer
set search_path = ''
as $$
begin
  if coalesce(cardinality(p_profile_ids), 0) > 200 then
    raise exception 'forget_gone_listings takes at most 200 listings, not %', cardinality(p_profile_ids)
      using errcode = '22023';
  end if;
  delete from ondri_private.gone_kept_listings
   where user_id = (select auth.uid()) and kind = p_kind
     and profile_id = any (coalesce(p_profile_ids, '{}'));
end
$$;

revoke all on function public.my_gone_listings() from public, anon;
revoke all on function public.forget_gone_listings(text, uuid[]) from public, anon;
grant execute on function public.my_gone_listings() to authenticated;
grant execute on function public.forget_gone_listings(text, uuid[]) to authenticated;
