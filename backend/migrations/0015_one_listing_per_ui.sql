-- One listing per account and library UI. Two PCs publishing the same UI for
-- the first time at once made two listings, and the author's own lookup then
-- found either of them. The rule is kept by a unique index; the first publish
-- of a UI takes over the listing the UI already has instead of making another.
--
-- Safe to apply again: each step looks first.

-- Listings made twice for one UI before the rule: the one people are most
-- likely to have (a current release, then the most downloads, then the
-- newest) keeps naming the UI; the others keep their rows, releases and link
-- names, and simply no longer name it, so nothing is lost.
do $$
begin
  if not exists (
    select 1 from pg_indexes
     where schemaname = 'ondri_private' and indexname = 'published_profiles_one_per_ui'
  ) then
    update ondri_private.published_profiles as p
       set library_id = null
      from (
        select id,
               row_number() over (
                 partition by user_id, library_id
                 order by (current_version_id is not null) desc, download_count desc,
                          updated_at desc, id
               ) as rank
          from ondri_private.published_profiles
         where library_id is not null
      ) as ranked
     where ranked.id = p.id and ranked.rank > 1;
    create unique index published_profiles_one_per_ui
      on ondri_private.published_profiles (user_id, library_id);
  end if;
end
$$;

-- As before, with the first publish of a UI shaped as an upsert: a listing
-- the caller already has for p_listing's library_id is the one written,
-- whether it was there before the call or another publish of the same UI made
-- it meanwhile.
create or replace function public.publish_release(p_listing jsonb, p_release jsonb)
returns table (listing_id uuid, release_id uuid)
language plpgsql
security invoker
set search_path = ''
as $$
declare
  v_listing uuid := nullif(p_listing ->> 'id', '')::uuid;
  v_library uuid := nullif(p_listing ->> 'library_id', '')::uuid;
  v_existing boolean := v_listing is not null;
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

  if v_listing is null and v_library is not null then
    select p.id into v_listing from public.published_profiles as p
     where p.user_id = auth.uid() and p.library_id = v_library;
    v_existing := v_listing is not null;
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
          (auth.uid(), v_library, v_slug, p_listing ->> 'name',
           coalesce(p_listing ->> 'summary', ''), coalesce(p_listing ->> 'description', ''), v_tags,
           p_listing ->> 'game_version', v_highlights,
           case when v_sets_banner then p_listing ->> 'banner_path' end, 'draft')
        returning id into v_listing;
        exit;
      exception when unique_violation then
        v_listing := null;
        -- another publish of this UI made its listing first: that one is written
        if v_library is not null then
          select p.id into v_listing from public.published_profiles as p
           where p.user_id = auth.uid() and p.library_id = v_library;
          if v_listing is not null then
            v_existing := true;
            exit;
          end if;
        end if;
      end;
    end loop;
    if v_listing is null then
      raise exception using errcode = '23505',
        message = 'duplicate key value violates unique constraint "published_profiles_slug_key"',
        detail = 'Every link name offered is taken.';
    end if;
  end if;

  if v_existing then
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
