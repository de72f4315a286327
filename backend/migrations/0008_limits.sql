-- The bounds of what clients write, in one place: the row checks, the
-- storage rules and the procedures read them from here, so that a bound is
-- changed by replacing this function in a new migration (rows already stored
-- are not checked again).
--
-- Lengths are in characters, sizes of JSON values in bytes of their text.
-- Each is fit for what the program writes, with room: a game folder name
-- ("_retail_", "_classic_era_") and a build ("11.0.2.56421"), an object path
-- "{account}/{library UI}/{time}-{n}.jpg", the manifest and AddOn list of a
-- package of a few hundred AddOns.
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
  end
$$;

revoke all on function ondri_private.limit_of(text) from public;
grant execute on function ondri_private.limit_of(text) to anon, authenticated, service_role;

-- Adds a table check unless the table has one of that name: a migration may
-- then be applied again over what it made (a database restored without its
-- record of migrations). The check holds new rows only (NOT VALID), keeping
-- the rows stored before it.
create or replace function ondri_private.add_check_once(target regclass, check_name text, expression text)
returns void
language plpgsql
set search_path = ''
as $$
begin
  if not exists (select 1 from pg_constraint where conrelid = target and conname = check_name) then
    execute format('alter table %s add constraint %I check (%s) not valid', target, check_name, expression);
  end if;
end
$$;
revoke all on function ondri_private.add_check_once(regclass, text, text) from public;
