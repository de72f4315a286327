-- Every text, list and JSON value a client writes is bounded (the bounds are
-- ondri_private.limit_of's), so that no account can make the rows others
-- read large: one page of Explore's cards stays well under a megabyte
-- whatever anyone publishes. Texts shown on cards hold no control characters
-- but line breaks and tabs (a JSON text writes each other one in six bytes).
--
-- The checks are added NOT VALID: rows stored before them are kept as they
-- are, every row written from now on is checked. A deployer who wants the old
-- rows held to them too finds those that are not with
-- `alter table … validate constraint …`, which names the first it meets.

create or replace function ondri_private.is_plain_text(value text) returns boolean
language sql immutable parallel safe
set search_path = ''
as $$
  select value is null or value !~ '[\x01-\x08\x0b\x0c\x0e-\x1f\x7f]'
$$;

create or replace function ondri_private.are_plain_texts(texts text[]) returns boolean
language sql immutable parallel safe
set search_path = ''
as $$
  select coalesce(bool_and(ondri_private.is_plain_text(t)), true) from unnest(texts) as t
$$;

-- The size of a JSON value, as the bytes of its text.
create or replace function ondri_private.json_within(value jsonb, limit_name text) returns boolean
language sql immutable parallel safe
set search_path = ''
as $$
  select value is null or octet_length(value::text) <= ondri_private.limit_of(limit_name)
$$;

-- A short text such as a game version or build.
create or replace function ondri_private.is_short_text(value text, limit_name text) returns boolean
language sql immutable parallel safe
set search_path = ''
as $$
  select value is null
    or (char_length(value) <= ondri_private.limit_of(limit_name) and value !~ '[[:cntrl:]]')
$$;

grant execute on function ondri_private.is_plain_text(text) to anon, authenticated, service_role;
grant execute on function ondri_private.are_plain_texts(text[]) to anon, authenticated, service_role;
grant execute on function ondri_private.json_within(jsonb, text) to anon, authenticated, service_role;
grant execute on function ondri_private.is_short_text(text, text) to anon, authenticated, service_role;

-- An object path in a bucket: relative, printable ASCII without back-slashes,
-- no empty, "." or ".." segment, at most limit_of('object_path') characters,
-- and its first segment is the id of the account that owns the object. The
-- row checks that use it hold new rows to it from now on.
create or replace function public.is_owned_object_path(object_path text, owner uuid) returns boolean
language sql immutable
set search_path = ''
as $$
  select object_path is null
    or (char_length(object_path) <= ondri_private.limit_of('object_path')
        and object_path ~ '^[!-~]+$'
        and object_path !~ '\\'
        and object_path !~ '(^|/)\.{0,2}(/|$)'
        and split_part(object_path, '/', 1) = owner::text)
$$;

-- An address a creator page links to: https, printable ASCII, at most 300 characters.
create or replace function public.is_https_link(address text) returns boolean
language sql immutable
set search_path = ''
as $$
  select address is null or (address ~* '^https://[!-~]+$' and char_length(address) <= 300)
$$;

select ondri_private.add_check_once('ondri_private.published_profiles', 'published_profiles_game_version_length',
  $$ondri_private.is_short_text(game_version, 'game_version')$$);
select ondri_private.add_check_once('ondri_private.published_profiles', 'published_profiles_plain_texts',
  $$ondri_private.is_plain_text(name) and ondri_private.is_plain_text(summary) and ondri_private.is_plain_text(description) and ondri_private.are_plain_texts(tags) and ondri_private.are_plain_texts(highlights)$$);

select ondri_private.add_check_once('public.profile_versions', 'profile_versions_version_length',
  $$char_length(version) <= ondri_private.limit_of('release_version')$$);
select ondri_private.add_check_once('public.profile_versions', 'profile_versions_game_build_length',
  $$ondri_private.is_short_text(game_build, 'game_build')$$);
select ondri_private.add_check_once('public.profile_versions', 'profile_versions_manifest_size',
  $$jsonb_typeof(manifest) = 'object' and ondri_private.json_within(manifest, 'manifest_bytes')$$);
select ondri_private.add_check_once('public.profile_versions', 'profile_versions_shared_addons_size',
  $$ondri_private.json_within(shared_addons, 'shared_addons_bytes')$$);

select ondri_private.add_check_once('public.user_profiles', 'user_profiles_plain_texts',
  $$ondri_private.is_plain_text(display_name) and ondri_private.is_plain_text(bio)$$);

select ondri_private.add_check_once('public.profile_library', 'profile_library_name_length',
  $$char_length(name) <= ondri_private.limit_of('library_name') and ondri_private.is_plain_text(name)$$);
select ondri_private.add_check_once('public.profile_library', 'profile_library_version_length',
  $$char_length(version) <= ondri_private.limit_of('release_version')$$);
select ondri_private.add_check_once('public.profile_library', 'profile_library_summary_length',
  $$char_length(summary) <= ondri_private.limit_of('library_summary')$$);
select ondri_private.add_check_once('public.profile_library', 'profile_library_content_size',
  $$ondri_private.json_within(content, 'library_content_bytes')$$);
select ondri_private.add_check_once('public.profile_library', 'profile_library_pictures_count',
  $$cardinality(screenshot_paths) <= ondri_private.limit_of('library_pictures')$$);
select ondri_private.add_check_once('public.profile_library', 'profile_library_crops_size',
  $$ondri_private.json_within(cover_crop, 'crop_bytes') and ondri_private.json_within(banner_crop, 'crop_bytes')$$);

select ondri_private.add_check_once('public.backups', 'backups_file_name_length',
  $$char_length(file_name) <= ondri_private.limit_of('backup_file_name')$$);
select ondri_private.add_check_once('public.backups', 'backups_covers_bounded',
  $$cardinality(covers) <= ondri_private.limit_of('backup_covers') and public.texts_within(covers, ondri_private.limit_of('backup_cover'))$$);
select ondri_private.add_check_once('public.backups', 'backups_game_version_length',
  $$ondri_private.is_short_text(game_version, 'game_version') and ondri_private.is_short_text(game_build, 'game_build')$$);
select ondri_private.add_check_once('public.backups', 'backups_reason_length',
  $$char_length(reason) <= ondri_private.limit_of('backup_reason')$$);
select ondri_private.add_check_once('public.backups', 'backups_addons_size',
  $$ondri_private.json_within(addons, 'backup_addons_bytes')$$);

select ondri_private.add_check_once('public.user_settings', 'user_settings_webhook_length',
  $$char_length(discord_webhook_url) <= ondri_private.limit_of('webhook_address')$$);
select ondri_private.add_check_once('public.user_settings', 'user_settings_announce_size',
  $$ondri_private.json_within(discord_announce, 'announce_bytes')$$);
