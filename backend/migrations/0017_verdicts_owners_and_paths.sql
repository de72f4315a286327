-- Moderation's verdict follows the listing through its names; the owner of a
-- stored object is the server's and an object is its folder's; a release
-- names a package that is stored; link-only listings always carry an
-- unguessable name; object names and picture paths go through one rule; the
-- profile picture's size is held on every path the storage service writes by.
--
-- Safe to apply again over what it made: every step replaces or looks first.

-- Whether the request is a client's (anon or authenticated), also inside a
-- function that runs with its owner's rights: the request's role is the one
-- it was given (SET ROLE), which those rights do not change.
create or replace function ondri_private.is_client_request() returns boolean
language sql stable
set search_path = ''
as $$
  select coalesce(nullif(current_setting('role', true), 'none'), session_user::text) in ('anon', 'authenticated')
$$;
revoke all on function ondri_private.is_client_request() from public;

-- ---------------------------------------------------------------------------
-- One rule for every object name and picture path, the program's own: at most
-- limit_of('object_path') characters, no percent-escape at all (so that what
-- is checked is what the storage service reads once it decodes the address),
-- no "?" or "#" (they would address something else), no back-slash, no
-- control character (C0, DEL or C1), no empty, "." or ".." segment.
create or replace function ondri_private.is_clean_path(path text) returns boolean
language sql immutable parallel safe
set search_path = ''
as $$
  select path is not null
     and char_length(path) between 1 and ondri_private.limit_of('object_path')
     and path !~ '[%?#\\[:cntrl:]\u0080-\u009f]'
     and path !~ '(^|/)\.{0,2}(/|$)'
$$;
grant execute on function ondri_private.is_clean_path(text) to anon, authenticated, service_role;

-- An object path a row names: the rule above, printable ASCII, and its first
-- segment is the id of the account that owns the object.
create or replace function public.is_owned_object_path(object_path text, owner uuid) returns boolean
language sql immutable
set search_path = ''
as $$
  select object_path is null
    or (ondri_private.is_clean_path(object_path)
        and object_path ~ '^[!-~]+$'
        and split_part(object_path, '/', 1) = owner::text)
$$;

-- An object name in the program's buckets, on every path the storage service writes by.
create or replace function ondri_private.is_clean_object_name(object_name text) returns boolean
language sql immutable
set search_path = ''
as $$
  select ondri_private.is_clean_path(object_name)
$$;

-- With the owner's rights: the storage service writes under roles of its own.
create or replace function ondri_private.check_object_name() returns trigger
language plpgsql security definer
set search_path = ''
as $$
begin
  if public.is_ondri_bucket(new.bucket_id) and not ondri_private.is_clean_object_name(new.name) then
    raise exception 'new row for relation "objects" violates check constraint "objects_ondri_name"'
      using errcode = '23514',
            detail = 'An object name holds no percent-escape, "?", "#", back-slash, control character, or empty, "." or ".." segment.';
  end if;
  return new;
end
$$;

-- A picture address: an https address of the project's public buckets whose
-- object part passes the path rule (so that it reads as itself once decoded).
create or replace function ondri_private.is_public_picture_address(address text) returns boolean
language sql stable
set search_path = ''
as $$
  select address is null
    or (char_length(address) <= ondri_private.limit_of('picture_address')
        and address ~ '^https://[^/?#[:space:]]+/storage/v1/object/public/(ondri-avatars|ondri-profile-screenshots)/[!-~]+$'
        and address !~ '[%\\?#]'
        and ondri_private.is_clean_path(
              substring(address from '^https://[^/]+/storage/v1/object/public/[^/]+/(.*)$'))
        and (cardinality(ondri_private.backend_hosts()) = 0
             or lower(split_part(address, '/', 3)) = any (ondri_private.backend_hosts())))
$$;

-- ---------------------------------------------------------------------------
-- Stored objects. Whose an object is goes by its folder, which the row rules
-- bind to the account that writes there; `owner` and `owner_id` are the
-- storage service's record of who wrote it, never a client's to set or change.
-- What the service recorded of a stored file keeps to its bucket's limits and
-- the profile picture's 2 MiB, on every path it writes by (a signed upload
-- address or the service's key too), not only under the row rules.
create or replace function ondri_private.keep_object_server_columns() returns trigger
language plpgsql security definer
set search_path = ''
as $$
begin
  if not public.is_ondri_bucket(new.bucket_id) then
    return new;
  end if;
  if ondri_private.is_client_request() then
    if tg_op = 'INSERT' then
      new.owner := auth.uid();
      new.owner_id := auth.uid()::text;
    else
      new.id := old.id;
      new.owner := old.owner;
      new.owner_id := old.owner_id;
      new.created_at := old.created_at;
    end if;
  end if;
  if new.metadata is not null and not ondri_private.fits_bucket(new.bucket_id, new.name, new.metadata) then
    raise exception 'new row for relation "objects" violates check constraint "objects_ondri_fits_bucket"'
      using errcode = '23514',
            detail = 'The file is larger than its bucket or picture allows, or of a type the bucket does not take.';
  end if;
  return new;
end
$$;
revoke all on function ondri_private.keep_object_server_columns() from public;

create or replace trigger objects_ondri_server_columns
  before insert or update on storage.objects
  for each row execute function ondri_private.keep_object_server_columns();

-- delete-account: every stored object in the account's folders of the
-- program's buckets, whatever another account's rows name.
create or replace function public.account_objects(p_user_id uuid)
returns table (bucket_id text, name text)
language sql stable security definer
set search_path = ''
as $$
  select o.bucket_id, o.name
    from storage.objects o
   where o.bucket_id in ('ondri-profile-packages', 'ondri-backups', 'ondri-avatars', 'ondri-profile-screenshots')
     and split_part(o.name, '/', 1) = p_user_id::text
   order by o.bucket_id, o.name
$$;
revoke all on function public.account_objects(uuid) from public, anon, authenticated;
grant execute on function public.account_objects(uuid) to service_role;

-- ---------------------------------------------------------------------------
-- Link names: which listing held each last (so that moderation's verdict
-- reaches every name a listing held, and an old readable name of a link-only
-- listing answers its update notices), and which were made unguessable here.
alter table ondri_private.link_names
  add column if not exists listing_id uuid,
  add column if not exists unguessable boolean not null default false;
create index if not exists link_names_listing on ondri_private.link_names (listing_id) where listing_id is not null;

update ondri_private.link_names n
   set listing_id = p.id
  from ondri_private.published_profiles p
 where p.slug = n.slug and n.listing_id is distinct from p.id;

-- A listing's name, before it is claimed. A link-only listing always has a
-- name made here (64 random bits after the name it asks for), however it
-- became link-only (published, switched, inserted as such, or renamed while
-- link-only); the readable name it had stays its own and answers update
-- notices only. A listing moderation hid or removed is not renamed by its
-- author (a removed one is not changed at all, below).
create or replace function ondri_private.name_listing() returns trigger
language plpgsql security definer
set search_path = ''
as $$
begin
  if tg_op = 'UPDATE' and new.slug is distinct from old.slug and old.moderation_state <> 'visible'
     and ondri_private.is_client_request() then
    raise exception 'This UI was hidden by moderation: its link name cannot change.'
      using errcode = '42501';
  end if;
  if new.visibility = 'unlisted'
     and not exists (select 1 from ondri_private.link_names n
                      where n.slug = new.slug and n.unguessable and n.user_id = new.user_id) then
    new.slug := rtrim(left(coalesce(new.slug, 'ui'), 64 - 17), '-') || '-' || ondri_private.random_link_part();
  end if;
  return new;
end
$$;
revoke all on function ondri_private.name_listing() from public;

-- Sorted before the claim (triggers fire in the order of their names).
create or replace trigger published_profiles_give_name
  before insert or update on ondri_private.published_profiles
  for each row execute function ondri_private.name_listing();

-- As before, and: the name notes the listing holding it; a name first claimed
-- by a link-only listing is one name_listing made; a moderated listing's new
-- name carries its verdict; the bound on unreleased names is the clients'.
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
    if not has_release and ondri_private.is_client_request()
       and (select count(*) from ondri_private.link_names where user_id = new.user_id and not released)
           >= ondri_private.limit_of('unreleased_link_names') then
      raise exception 'An account holds at most % link names of listings without a release.',
        ondri_private.limit_of('unreleased_link_names')
        using errcode = '54000',
              hint = 'Publish a release of one, or delete a listing that has none.';
    end if;
    -- A released listing renamed reserves its new name at once (and keeps the old one).
    if has_release and ondri_private.is_client_request()
       and (select count(*) from ondri_private.link_names where user_id = new.user_id and released)
           >= ondri_private.limit_of('released_link_names') then
      raise exception 'An account holds at most % link names of released listings.',
        ondri_private.limit_of('released_link_names')
        using errcode = '54000',
              hint = 'Keep the link name, or use one the account already holds.';
    end if;
    insert into ondri_private.link_names
      (slug, user_id, released, listing_id, unguessable, moderation_state, moderation_note)
    values (new.slug, new.user_id, has_release, new.id, new.visibility = 'unlisted',
            new.moderation_state, case when new.moderation_state = 'visible' then '' else new.moderation_note end)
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
  update ondri_private.link_names
     set listing_id = new.id,
         released = released or has_release,
         moderation_state = new.moderation_state,
         moderation_note = new.moderation_note
   where slug = new.slug;
  return new;
end
$$;

-- Every update, not only one naming the slug: name_listing may rename.
create or replace trigger published_profiles_link_name
  before insert or update on ondri_private.published_profiles
  for each row execute function ondri_private.claim_link_name();

drop trigger if exists published_profiles_free_link_name on ondri_private.published_profiles;
create trigger published_profiles_free_link_name
  after update or delete on ondri_private.published_profiles
  for each row execute function ondri_private.free_link_name();

-- Moderation's verdict reaches every name the listing held, so that none of
-- them brings it back once the listing is deleted; only moderation changes it.
create or replace function ondri_private.keep_moderation_on_link_name() returns trigger
language plpgsql security definer
set search_path = ''
as $$
begin
  if (new.moderation_state, new.moderation_note) is distinct from (old.moderation_state, old.moderation_note) then
    insert into ondri_private.link_names (slug, user_id, released, listing_id, moderation_state, moderation_note)
    values (new.slug, new.user_id, true, new.id, new.moderation_state, new.moderation_note)
    on conflict (slug) do update
      set moderation_state = excluded.moderation_state, moderation_note = excluded.moderation_note;
    update ondri_private.link_names
       set moderation_state = new.moderation_state, moderation_note = new.moderation_note
     where listing_id = new.id and slug <> new.slug;
  end if;
  return null;
end
$$;

-- A release published under a name reserves it; an account holds at most
-- limit_of('released_link_names') such names (which stay, see the README).
create or replace function ondri_private.reserve_released_link_name() returns trigger
language plpgsql security definer
set search_path = ''
as $$
declare
  listing ondri_private.published_profiles;
begin
  select * into listing from ondri_private.published_profiles where id = new.profile_id;
  if not found or exists (select 1 from ondri_private.link_names where slug = listing.slug and released) then
    return null;
  end if;
  perform pg_advisory_xact_lock(hashtextextended('link_names:' || coalesce(listing.user_id::text, ''), 0));
  if ondri_private.is_client_request()
     and (select count(*) from ondri_private.link_names where user_id = listing.user_id and released)
         >= ondri_private.limit_of('released_link_names') then
    raise exception 'An account holds at most % link names of released listings.',
      ondri_private.limit_of('released_link_names')
      using errcode = '54000',
            hint = 'Publish under a link name the account already holds.';
  end if;
  update ondri_private.link_names set released = true where slug = listing.slug and not released;
  return null;
end
$$;

-- Link-only listings carried over from before: a name publish_release made
-- (16 random hex digits at its end) is kept; any other is replaced by one made
-- here, and the readable one answers update notices only.
update ondri_private.link_names n
   set unguessable = true
  from ondri_private.published_profiles p
 where p.slug = n.slug and p.visibility = 'unlisted' and p.slug ~ '-[0-9a-f]{16}$' and not n.unguessable;
update ondri_private.published_profiles p
   set visibility = p.visibility
 where p.visibility = 'unlisted'
   and not exists (select 1 from ondri_private.link_names n
                    where n.slug = p.slug and n.unguessable and n.user_id = p.user_id);

-- ---------------------------------------------------------------------------
-- The bounds, as before, and the released names an account holds.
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
    -- link names an account holds that a release was published under
    when 'released_link_names' then 100
    -- link names publish_release tries for a new listing
    when 'link_name_candidates' then 10
    -- what the page checks before it writes, and the row checks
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

-- ---------------------------------------------------------------------------
-- Update notices: the release that installs now for each link name, and for
-- the readable name a link-only listing had before it got its unguessable
-- one (players who installed it from that name still hear of updates; the
-- name opens nothing).
create or replace function public.listing_updates(p_slugs text[])
returns table (slug text, name text, current_version_id uuid, version text, published_at timestamptz)
language plpgsql stable security definer
set search_path = ''
as $$
begin
  if cardinality(p_slugs) > 200 then
    raise exception 'listing_updates takes at most 200 link names, not %', cardinality(p_slugs)
      using errcode = '22023';
  end if;
  return query
  select * from (
    select p.slug, p.name, p.current_version_id, v.version, v.created_at
      from ondri_private.published_profiles p
      left join public.profile_versions v on v.id = p.current_version_id
     where p.slug = any (select lower(btrim(s)) from unnest(p_slugs) as s)
       and ((p.visibility in ('public', 'unlisted') and p.moderation_state = 'visible')
            or p.user_id = (select auth.uid()))
    union all
    select n.slug, p.name, p.current_version_id, v.version, v.created_at
      from ondri_private.link_names n
      join ondri_private.published_profiles p on p.id = n.listing_id and p.slug <> n.slug
      left join public.profile_versions v on v.id = p.current_version_id
     where n.slug = any (select lower(btrim(s)) from unnest(p_slugs) as s)
       and n.released and n.moderation_state = 'visible'
       and p.visibility = 'unlisted' and p.moderation_state = 'visible'
       and not exists (select 1 from ondri_private.published_profiles q where q.slug = n.slug)
  ) as answered
  order by 1;
end
$$;
revoke all on function public.listing_updates(text[]) from public;
grant execute on function public.listing_updates(text[]) to anon, authenticated;

-- ---------------------------------------------------------------------------
-- A release names its package, stored by the caller in the packages bucket.
-- The object's row is locked until the release is written, so that it is not
-- removed meanwhile (once the release exists, its package is kept).
create or replace function ondri_private.is_own_stored_package(path text) returns boolean
language sql volatile security definer
set search_path = ''
as $$
  select path is not null
     and public.is_owned_object_path(path, (select auth.uid()))
     and exists (select 1 from storage.objects o
                  where o.bucket_id = 'ondri-profile-packages' and o.name = path and o.metadata is not null
                  for share)
$$;
revoke all on function ondri_private.is_own_stored_package(text) from public;
grant execute on function ondri_private.is_own_stored_package(text) to authenticated;

-- As before, and: the release's package must be stored; a new listing is
-- made with the visibility it is published as (so that a link-only one is
-- named unguessably from the first, by name_listing).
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
  if jsonb_typeof(p_release) <> 'object' or not ondri_private.is_own_stored_package(p_release ->> 'package_path') then
    raise exception using errcode = '23514',
      message = 'A release names its package, uploaded first to the packages bucket in the account''s folder.';
  end if;

  if v_listing is null and v_library is not null then
    select p.id into v_listing from public.published_profiles as p
     where p.user_id = auth.uid() and p.library_id = v_library;
    v_existing := v_listing is not null;
  end if;

  if v_listing is null then
    for v_slug in select jsonb_array_elements_text(v_slugs) loop
      begin
        insert into public.published_profiles
          (user_id, library_id, slug, name, summary, description, tags, game_version, highlights,
           banner_path, visibility)
        values
          (auth.uid(), v_library, v_slug, p_listing ->> 'name',
           coalesce(p_listing ->> 'summary', ''), coalesce(p_listing ->> 'description', ''), v_tags,
           p_listing ->> 'game_version', v_highlights,
           case when v_sets_banner then p_listing ->> 'banner_path' end, v_visibility)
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

-- ---------------------------------------------------------------------------
-- Texts other players read hold no control characters but line breaks and
-- tabs: a release's changelog and a named list's name too.
select ondri_private.add_check_once('public.profile_versions', 'profile_versions_changelog_plain',
  $$ondri_private.is_plain_text(changelog)$$);
select ondri_private.add_check_once('public.ui_collections', 'ui_collections_name_plain',
  $$ondri_private.is_plain_text(name)$$);

-- When a library record was made is the server's too: now on insert, kept on
-- update, whatever the client sends.
create or replace trigger profile_library_created_at before insert or update on public.profile_library
  for each row execute function ondri_private.keep_created_at();
