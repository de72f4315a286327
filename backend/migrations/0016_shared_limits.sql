-- The bounds the page and the in-memory backend check too, named beside the
-- others: web/app/backend/limits.json holds every bound of this function, and
-- a contract test holds the two to each other. They are a listing's, a
-- release's, the library's and a creator page's texts and lists, link names,
-- collections, reports and the Discord announcement's message. Their row
-- checks are replaced by the same tests reading the bound by name (new rows
-- only, NOT VALID, as before).
create or replace function ondri_private.limit_of(name text) returns integer
language sql immutable parallel safe
set search_path = ''
as $$
  select case name
    when 'game_version' then 32
    when 'game_build' then 32
    when 'release_version' then 20
    when 'object_path' then 300
    when 'picture_address' then 500
    when 'manifest_bytes' then 262144
    when 'shared_addons_bytes' then 524288
    when 'library_name' then 80
    when 'library_summary' then 140
    when 'library_content_bytes' then 1048576
    when 'library_pictures' then 12
    when 'crop_bytes' then 1024
    when 'backup_file_name' then 255
    when 'backup_covers' then 64
    when 'backup_cover' then 200
    when 'backup_reason' then 200
    when 'backup_addons_bytes' then 524288
    when 'webhook_address' then 500
    when 'announce_bytes' then 16384
    -- link names an account holds for listings without a release
    when 'unreleased_link_names' then 20
    -- link names publish_release tries for a new listing
    when 'link_name_candidates' then 10
    -- what the page checks before it writes, and the row checks below
    when 'listing_name' then 80
    when 'listing_summary' then 140
    when 'ui_description' then 4000
    when 'changelog' then 4000
    when 'tags' then 6
    when 'tag' then 40
    when 'highlights' then 8
    when 'highlight' then 60
    when 'release_pictures' then 6
    when 'link_name_shortest' then 3
    when 'link_name_longest' then 64
    when 'display_name' then 80
    when 'bio' then 400
    when 'link_address' then 300
    when 'collection_name' then 60
    when 'report_details' then 2000
    when 'announce_message' then 2000
  end
$$;

revoke all on function ondri_private.limit_of(text) from public;
grant execute on function ondri_private.limit_of(text) to anon, authenticated, service_role;

-- Replaces a table check by one of the same name; applied again, it replaces
-- it by the same.
create or replace function ondri_private.replace_check(target regclass, check_name text, expression text)
returns void
language plpgsql
set search_path = ''
as $$
begin
  execute format('alter table %s drop constraint if exists %I', target, check_name);
  perform ondri_private.add_check_once(target, check_name, expression);
end
$$;
revoke all on function ondri_private.replace_check(regclass, text, text) from public;

-- An address a creator page links to: https, printable ASCII, at most
-- limit_of('link_address') characters.
create or replace function public.is_https_link(address text) returns boolean
language sql immutable
set search_path = ''
as $$
  select address is null or (address ~* '^https://[!-~]+$' and char_length(address) <= ondri_private.limit_of('link_address'))
$$;

select ondri_private.replace_check('ondri_private.published_profiles', 'published_profiles_slug_format',
  $$char_length(slug) between ondri_private.limit_of('link_name_shortest') and ondri_private.limit_of('link_name_longest') and slug ~ '^[a-z0-9][a-z0-9-]*$'$$);
select ondri_private.replace_check('ondri_private.published_profiles', 'published_profiles_name_length',
  $$char_length(name) <= ondri_private.limit_of('listing_name')$$);
select ondri_private.replace_check('ondri_private.published_profiles', 'published_profiles_summary_length',
  $$char_length(summary) <= ondri_private.limit_of('listing_summary')$$);
select ondri_private.replace_check('ondri_private.published_profiles', 'published_profiles_description_length',
  $$char_length(description) <= ondri_private.limit_of('ui_description')$$);
select ondri_private.replace_check('ondri_private.published_profiles', 'published_profiles_tags',
  $$cardinality(tags) <= ondri_private.limit_of('tags') and public.texts_within(tags, ondri_private.limit_of('tag'))$$);
select ondri_private.replace_check('ondri_private.published_profiles', 'published_profiles_highlights',
  $$cardinality(highlights) <= ondri_private.limit_of('highlights') and public.texts_within(highlights, ondri_private.limit_of('highlight'))$$);

select ondri_private.replace_check('public.profile_versions', 'profile_versions_changelog_length',
  $$char_length(changelog) <= ondri_private.limit_of('changelog')$$);
select ondri_private.replace_check('public.profile_versions', 'profile_versions_screenshot_paths',
  $$cardinality(screenshot_paths) <= ondri_private.limit_of('release_pictures') and public.are_owned_object_paths(screenshot_paths, user_id)$$);

select ondri_private.replace_check('public.profile_library', 'profile_library_description_length',
  $$char_length(description) <= ondri_private.limit_of('ui_description')$$);
select ondri_private.replace_check('public.profile_library', 'profile_library_changelog_length',
  $$char_length(changelog) <= ondri_private.limit_of('changelog')$$);
select ondri_private.replace_check('public.profile_library', 'profile_library_tags_count',
  $$cardinality(tags) <= ondri_private.limit_of('tags') and public.texts_within(tags, ondri_private.limit_of('tag'))$$);
select ondri_private.replace_check('public.profile_library', 'profile_library_highlights',
  $$cardinality(highlights) <= ondri_private.limit_of('highlights') and public.texts_within(highlights, ondri_private.limit_of('highlight'))$$);

select ondri_private.replace_check('public.user_profiles', 'user_profiles_display_name_length',
  $$char_length(display_name) <= ondri_private.limit_of('display_name')$$);
select ondri_private.replace_check('public.user_profiles', 'user_profiles_bio_length',
  $$char_length(bio) <= ondri_private.limit_of('bio')$$);

select ondri_private.replace_check('public.ui_collections', 'ui_collections_name',
  $$char_length(name) between 1 and ondri_private.limit_of('collection_name') and name = btrim(name)$$);
select ondri_private.replace_check('public.profile_reports', 'profile_reports_details_length',
  $$char_length(details) <= ondri_private.limit_of('report_details')$$);
select ondri_private.replace_check('public.user_settings', 'user_settings_discord_announce_shape',
  $$jsonb_typeof(discord_announce) = 'object' and (not discord_announce ? 'message' or (jsonb_typeof(discord_announce -> 'message') = 'string' and char_length(discord_announce ->> 'message') <= ondri_private.limit_of('announce_message')))$$);
