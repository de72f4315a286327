-- FOR THE TEST DATABASE ONLY: turns the schema into one of an earlier
-- release, which lacks the optional column groups that the program's readers
-- ask for first and fall back from. The triggers and procedures that name
-- those columns go with them; plain reads and the basic profile writes stay.
-- An earlier release kept no record of migrations either.

drop function public.profile_by_slug(text), public.my_saved_listings(), public.my_liked_listings();
drop view public.listing_cards;
drop trigger user_profiles_listings on public.user_profiles;
drop trigger creator_follows_count on public.creator_follows;
drop trigger published_profiles_keep on ondri_private.published_profiles;
drop trigger profile_versions_listing on public.profile_versions;
drop function public.releases_by_slug(text), public.release_for_download(uuid, uuid, uuid, text);
drop view public.published_profiles;

create or replace function ondri_private.check_profile_pictures() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  if ondri_private.is_client() and (tg_op = 'INSERT' or new.avatar_url is distinct from old.avatar_url)
     and not ondri_private.is_public_picture_address(new.avatar_url) then
    raise exception 'new row for relation "user_profiles" violates check constraint "user_profiles_avatar_url_address"'
      using errcode = '23514';
  end if;
  return new;
end
$$;

alter table public.user_profiles
  drop column banner_url, drop column bio, drop column handle, drop column link_twitch,
  drop column link_youtube, drop column link_twitter, drop column link_discord, drop column link_website;

alter table public.profile_library
  drop column highlights, drop column screenshot_paths, drop column banner_path,
  drop column cover_crop, drop column banner_crop;

alter table ondri_private.published_profiles
  drop column author_banner_url, drop column author_bio, drop column author_handle,
  drop column author_links, drop column author_follower_count, drop column thumb_image_path,
  drop column banner_path, drop column game_build, drop column highlights;

alter table public.profile_versions drop column game_build, drop column shared_addons;

alter table public.backups
  drop column game_settings_file_count, drop column character_count, drop column restores_files,
  drop column is_automatic;

create view public.published_profiles with (security_invoker = true) as
  select id, user_id, library_id, slug, name, summary, description, tags, game_version, visibility,
         current_version_id, moderation_state, ondri_private.moderation_note_of(id) as moderation_note,
         author_name, author_avatar_url, cover_image_path, download_count, like_count, published_at,
         updated_at, is_class_specific, search_document
    from ondri_private.published_profiles;

create or replace function ondri_private.update_published_profile() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  update ondri_private.published_profiles
     set library_id = new.library_id, slug = new.slug, name = new.name, summary = new.summary,
         description = new.description, tags = new.tags, game_version = new.game_version,
         visibility = new.visibility, current_version_id = new.current_version_id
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

create trigger published_profiles_update instead of update on public.published_profiles
  for each row execute function ondri_private.update_published_profile();

revoke all on public.published_profiles from anon, authenticated;
grant select on public.published_profiles to anon, authenticated;
grant insert (user_id, library_id, slug, name, summary, description, tags, game_version, visibility,
              current_version_id)
  on public.published_profiles to authenticated;
grant update (library_id, slug, name, summary, description, tags, game_version, visibility, current_version_id)
  on public.published_profiles to authenticated;
grant delete on public.published_profiles to authenticated;

drop table if exists ondri_private.applied_migrations;
