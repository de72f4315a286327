-- Publishing a release writes the listing's details, the release row and the
-- listing's current release in one transaction, so a refused step leaves no
-- listing and no release naming a package or pictures that are removed again.
-- It runs with the caller's own rights and row rules.
--
-- p_listing: {id (null or absent for a new listing), slugs (link names to
-- try in turn for a new listing), library_id, name, summary, description,
-- tags, game_version, highlights, banner_path (written only when present),
-- visibility ("unlisted" or "public")}.
-- p_release: the profile_versions columns the author writes.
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
  v_sets_banner boolean := p_listing ? 'banner_path';
  v_tags text[] := array(select jsonb_array_elements_text(coalesce(p_listing -> 'tags', '[]'::jsonb)));
  v_highlights text[] := array(select jsonb_array_elements_text(coalesce(p_listing -> 'highlights', '[]'::jsonb)));
begin
  if coalesce(p_listing ->> 'visibility', '') not in ('unlisted', 'public') then
    raise exception using errcode = '22023', message = 'A release is published as unlisted or public.';
  end if;

  if v_listing is null then
    for v_slug in select jsonb_array_elements_text(coalesce(p_listing -> 'slugs', '[]'::jsonb)) loop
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
     set visibility = p_listing ->> 'visibility', current_version_id = v_release
   where p.id = v_listing;

  return query select v_listing, v_release;
end
$$;

revoke execute on function public.publish_release(jsonb, jsonb) from public, anon;
grant execute on function public.publish_release(jsonb, jsonb) to authenticated;
