-- Link names: a name a release was published under stays its account's for
-- good (installed UIs find their updates by it), and so does moderation's
-- verdict on it; a name only a listing without a release ever used is freed
-- when that listing is renamed or deleted; an account holds a bounded number
-- of such names at a time.

alter table ondri_private.link_names
  add column if not exists released boolean not null default false,
  add column if not exists moderation_state text not null default 'visible'
    constraint link_names_moderation_state check (moderation_state in ('visible', 'hidden', 'removed')),
  add column if not exists moderation_note text not null default '';

create index if not exists link_names_unreleased on ondri_private.link_names (user_id) where not released;

-- Names in use so far: each stays reserved, but the one of a listing that
-- still exists and has no release yet.
update ondri_private.link_names n
   set released = true
 where not exists (
   select 1 from ondri_private.published_profiles p
    where p.slug = n.slug
      and not exists (select 1 from public.profile_versions v where v.profile_id = p.id));

update ondri_private.link_names n
   set moderation_state = p.moderation_state, moderation_note = p.moderation_note
  from ondri_private.published_profiles p
 where p.slug = n.slug and p.moderation_state <> 'visible';

create or replace function ondri_private.claim_link_name() returns trigger
language plpgsql security definer
set search_path = ''
as $$
declare
  held ondri_private.link_names;
  has_release boolean;
begin
  if tg_op = 'UPDATE' and new.slug = old.slug then
    return new;
  end if;
  has_release := tg_op = 'UPDATE'
    and exists (select 1 from public.profile_versions where profile_id = new.id);
  -- One claim of the account's at a time, so that the count below holds.
  perform pg_advisory_xact_lock(hashtextextended('link_names:' || coalesce(new.user_id::text, ''), 0));
  select * into held from ondri_private.link_names where slug = new.slug;
  if not found then
    if not has_release
       and (select count(*) from ondri_private.link_names where user_id = new.user_id and not released)
           >= ondri_private.limit_of('unreleased_link_names') then
      raise exception 'An account holds at most % link names of listings without a release.',
        ondri_private.limit_of('unreleased_link_names')
        using errcode = '54000',
              hint = 'Publish a release of one, or delete a listing that has none.';
    end if;
    insert into ondri_private.link_names (slug, user_id, released) values (new.slug, new.user_id, has_release)
      on conflict (slug) do nothing;
    if found then
      return new;
    end if;
    select * into held from ondri_private.link_names where slug = new.slug;
  end if;
  if held.user_id is distinct from new.user_id then
    raise exception 'duplicate key value violates unique constraint "published_profiles_slug_key"'
      using errcode = '23505', detail = format('Key (slug)=(%s) was used by another account.', new.slug);
  end if;
  -- A listing published again under a name moderation hid or removed is as hidden or removed.
  if held.moderation_state <> 'visible' then
    new.moderation_state := held.moderation_state;
    new.moderation_note := held.moderation_note;
  end if;
  if has_release and not held.released then
    update ondri_private.link_names set released = true where slug = new.slug;
  end if;
  return new;
end
$$;

-- The name a listing leaves, renamed or deleted, is freed when no release was
-- ever published under it and moderation never judged it.
create or replace function ondri_private.free_link_name() returns trigger
language plpgsql security definer
set search_path = ''
as $$
begin
  if tg_op = 'UPDATE' and new.slug = old.slug then
    return null;
  end if;
  delete from ondri_private.link_names n
   where n.slug = old.slug and not n.released and n.moderation_state = 'visible'
     and not exists (select 1 from ondri_private.published_profiles p where p.slug = old.slug);
  return null;
end
$$;

create or replace trigger published_profiles_free_link_name
  after update of slug or delete on ondri_private.published_profiles
  for each row execute function ondri_private.free_link_name();

-- A release published under a name reserves it.
create or replace function ondri_private.reserve_released_link_name() returns trigger
language plpgsql security definer
set search_path = ''
as $$
begin
  update ondri_private.link_names n
     set released = true
    from ondri_private.published_profiles p
   where p.id = new.profile_id and n.slug = p.slug and not n.released;
  return null;
end
$$;

create or replace trigger profile_versions_reserve_link_name
  after insert on public.profile_versions
  for each row execute function ondri_private.reserve_released_link_name();

-- Moderation's verdict is kept on the name too; only moderation changes it
-- (on the listing, or on ondri_private.link_names once the listing is gone).
create or replace function ondri_private.keep_moderation_on_link_name() returns trigger
language plpgsql security definer
set search_path = ''
as $$
begin
  if (new.moderation_state, new.moderation_note) is distinct from (old.moderation_state, old.moderation_note) then
    insert into ondri_private.link_names (slug, user_id, released, moderation_state, moderation_note)
    values (new.slug, new.user_id, true, new.moderation_state, new.moderation_note)
    on conflict (slug) do update
      set moderation_state = excluded.moderation_state, moderation_note = excluded.moderation_note;
  end if;
  return null;
end
$$;

create or replace trigger published_profiles_moderation_link_name
  after update of moderation_state, moderation_note on ondri_private.published_profiles
  for each row execute function ondri_private.keep_moderation_on_link_name();

revoke all on function ondri_private.free_link_name() from public;
revoke all on function ondri_private.reserve_released_link_name() from public;
revoke all on function ondri_private.keep_moderation_on_link_name() from public;

-- A random part for the link name of a new link-only listing: 64 bits from
-- the server's strong random source, so that knowing the UI's name does not
-- find it.
create or replace function ondri_private.random_link_part() returns text
language sql volatile
set search_path = ''
as $$
  select substr(encode(sha256(convert_to(gen_random_uuid()::text || gen_random_uuid()::text, 'UTF8')), 'hex'), 1, 16)
$$;
revoke all on function ondri_private.random_link_part() from public;
grant execute on function ondri_private.random_link_part() to authenticated;

-- As before, and: at most limit_of('link_name_candidates') link names are
-- offered; a new link-only listing gets a random part after the name it takes.
create or replace function public.publish_release(p_listing jsonb, p_release jsonb)
returns table (listing_id uuid, release_id uuid)
language plpgsql
security invoker
set search_path = ''
as $$
declare
  v_listing uuid := nullif(p_listing ->> 'id', '')::uuid;
  v_release uuid;
  v_slug text;
  v_slugs jsonb := coalesce(p_listing -> 'slugs', '[]'::jsonb);
  v_visibility text := coalesce(p_listing ->> 'visibility', '');
  v_sets_banner boolean := p_listing ? 'banner_path';
  v_tags text[] := array(select jsonb_array_elements_text(coalesce(p_listing -> 'tags', '[]'::jsonb)));
  v_highlights text[] := array(select jsonb_array_elements_text(coalesce(p_listing -> 'highlights', '[]'::jsonb)));
begin
  if v_visibility not in ('unlisted', 'public') then
    raise exception using errcode = '22023', message = 'A release is published as unlisted or public.';
  end if;
  if jsonb_typeof(v_slugs) <> 'array' or jsonb_array_length(v_slugs) > ondri_private.limit_of('link_name_candidates') then
    raise exception using errcode = '22023',
      message = format('publish_release tries at most %s link names.', ondri_private.limit_of('link_name_candidates'));
  end if;

  if v_listing is null then
    for v_slug in select jsonb_array_elements_text(v_slugs) loop
      if v_visibility = 'unlisted' then
        v_slug := rtrim(left(v_slug, 64 - 17), '-') || '-' || ondri_private.random_link_part();
      end if;
      begin
        insert into public.published_profiles
          (user_id, library_id, slug, name, summary, description, tags, game_version, highlights,
           banner_path, visibility)
        values
          (auth.uid(), nullif(p_listing ->> 'library_id', '')::uuid, v_slug, p_listing ->> 'name',
           coalesce(p_listing ->> 'summary', ''), coalesce(p_listing ->> 'description', ''), v_tags,
           p_listing ->> 'game_version', v_highlights,
           case when v_sets_banner then p_listing ->> 'banner_path' end, 'draft')
        returning id into v_listing;
        exit;
      exception when unique_violation then
        v_listing := null;
      end;
    end loop;
    if v_listing is null then
      raise exception using errcode = '23505',
        message = 'duplicate key value violates unique constraint "published_profiles_slug_key"',
        detail = 'Every link name offered is taken.';
    end if;
  else
    update public.published_profiles as p
       set name = p_listing ->> 'name',
           summary = coalesce(p_listing ->> 'summary', ''),
           description = coalesce(p_listing ->> 'description', ''),
           tags = v_tags,
           game_version = p_listing ->> 'game_version',
           highlights = v_highlights,
           banner_path = case when v_sets_banner then p_listing ->> 'banner_path' else p.banner_path end
     where p.id = v_listing;
    if not found then
      raise exception using errcode = 'P0002', message = 'The listing was not found.';
    end if;
  end if;

  insert into public.profile_versions
    (profile_id, user_id, version, changelog, package_path, package_size_bytes, package_sha256,
     manifest, screenshot_paths, cover_path, thumb_path, addon_count, settings_count, game_build,
     shared_addons)
  select v_listing, auth.uid(), r.version, coalesce(r.changelog, ''), r.package_path,
         r.package_size_bytes, r.package_sha256, coalesce(r.manifest, '{}'::jsonb),
         coalesce(r.screenshot_paths, '{}'), r.cover_path, r.thumb_path, coalesce(r.addon_count, 0),
         coalesce(r.settings_count, 0), r.game_build, r.shared_addons
    from jsonb_populate_record(null::public.profile_versions, p_release) as r
  returning id into v_release;

  update public.published_profiles as p
     set visibility = v_visibility, current_version_id = v_release
   where p.id = v_listing;

  return query select v_listing, v_release;
end
$$;

revoke execute on function public.publish_release(jsonb, jsonb) from public, anon;
grant execute on function public.publish_release(jsonb, jsonb) to authenticated;
