-- FOR THE TEST DATABASE ONLY: turns the current schema into one of an earlier
-- release, which lacks the optional column groups that the program's readers
-- ask for first and fall back from. The triggers and procedures that name
-- those columns go with them; plain reads and the basic profile writes stay.

drop function public.profile_by_slug(text), public.my_saved_listings(), public.my_liked_listings();
drop view public.listing_cards;
drop trigger user_profiles_listings on public.user_profiles;
drop trigger creator_follows_count on public.creator_follows;
drop trigger published_profiles_keep on public.published_profiles;
drop trigger profile_versions_listing on public.profile_versions;

alter table public.user_profiles
  drop column banner_url, drop column bio, drop column handle, drop column link_twitch,
  drop column link_youtube, drop column link_twitter, drop column link_discord, drop column link_website;

alter table public.profile_library
  drop column highlights, drop column screenshot_paths, drop column banner_path,
  drop column cover_crop, drop column banner_crop;

alter table public.published_profiles
  drop column author_banner_url, drop column author_bio, drop column author_handle,
  drop column author_links, drop column author_follower_count, drop column thumb_image_path,
  drop column banner_path, drop column game_build, drop column highlights;

alter table public.profile_versions drop column game_build, drop column shared_addons;

alter table public.backups
  drop column game_settings_file_count, drop column character_count, drop column restores_files,
  drop column is_automatic;
