-- Picture addresses, object names and the columns the server keeps.

-- A picture address is compared as the storage service reads it: it holds
-- no percent-escapes at all (the program's object names need none, and an
-- escaped ".", "/" or "\" would read as another path once decoded), no
-- back-slash, no "." or ".." segment, printable ASCII only.
create or replace function ondri_private.is_public_picture_address(address text) returns boolean
language sql stable
set search_path = ''
as $$
  select address is null
    or (char_length(address) <= ondri_private.limit_of('picture_address')
        and address ~ '^https://[^/?#[:space:]]+/storage/v1/object/public/(ondri-avatars|ondri-profile-screenshots)/[!-~]+$'
        and address !~ '[%\\?#]'
        and substring(address from '^https://[^/]+(/.*)$') !~ '/\.{0,2}(/|$)'
        and (cardinality(ondri_private.backend_hosts()) = 0
             or lower(split_part(address, '/', 3)) = any (ondri_private.backend_hosts())))
$$;

-- An object name in the program's buckets: printable characters only (no
-- control character), no back-slash, no empty, "." or ".." segment, at most
-- limit_of('object_path') characters. Held on every path the storage service
-- writes by, its own key and signed addresses too.
create or replace function ondri_private.is_clean_object_name(object_name text) returns boolean
language sql immutable
set search_path = ''
as $$
  select char_length(object_name) between 1 and ondri_private.limit_of('object_path')
     and object_name !~ '[[:cntrl:]\\]'
     and object_name !~ '(^|/)\.{0,2}(/|$)'
$$;
grant execute on function ondri_private.is_clean_object_name(text) to anon, authenticated, service_role;

create or replace function ondri_private.check_object_name() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  if public.is_ondri_bucket(new.bucket_id) and not ondri_private.is_clean_object_name(new.name) then
    raise exception 'new row for relation "objects" violates check constraint "objects_ondri_name"'
      using errcode = '23514',
            detail = 'An object name holds no control character, back-slash, or empty, "." or ".." segment.';
  end if;
  return new;
end
$$;
grant execute on function ondri_private.check_object_name() to anon, authenticated, service_role;

create or replace trigger objects_ondri_name
  before insert or update of name, bucket_id on storage.objects
  for each row execute function ondri_private.check_object_name();

-- The profile picture's 2 MiB hold whatever the case of its name
-- (`avatar-1.PNG`, `Avatar-1.png`).
create or replace function ondri_private.fits_bucket(bucket text, object_name text, metadata jsonb) returns boolean
language sql stable security definer
set search_path = ''
as $$
  select metadata is null or (
    select (metadata ->> 'size' is null
              or (metadata ->> 'size' ~ '^[0-9]{1,18}$'
                  and (metadata ->> 'size')::bigint <= coalesce(b.file_size_limit, 9223372036854775807)
                  and (object_name !~* '(^|/)avatar-[^/]*$' or (metadata ->> 'size')::bigint <= 2097152)))
       and (metadata ->> 'mimetype' is null or b.allowed_mime_types is null
            or lower(split_part(metadata ->> 'mimetype', ';', 1)) = any (b.allowed_mime_types))
      from storage.buckets b where b.id = bucket)
$$;

-- ---------------------------------------------------------------------------
-- When a client's row was made is the server's: its `created_at` is now on
-- insert and stays on update, whatever the client sends. (A library record's
-- is its own, written alike on every PC of the account, and stays the
-- client's.)
create or replace function ondri_private.keep_created_at() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  if ondri_private.is_client() then
    new.created_at := case when tg_op = 'INSERT' then now() else old.created_at end;
  end if;
  return new;
end
$$;
grant execute on function ondri_private.keep_created_at() to anon, authenticated, service_role;

create or replace trigger profile_versions_created_at before insert or update on public.profile_versions
  for each row execute function ondri_private.keep_created_at();
create or replace trigger profile_likes_created_at before insert or update on public.profile_likes
  for each row execute function ondri_private.keep_created_at();
create or replace trigger saved_profiles_created_at before insert or update on public.saved_profiles
  for each row execute function ondri_private.keep_created_at();
create or replace trigger ui_collections_created_at before insert or update on public.ui_collections
  for each row execute function ondri_private.keep_created_at();
create or replace trigger ui_collection_items_created_at before insert or update on public.ui_collection_items
  for each row execute function ondri_private.keep_created_at();
create or replace trigger creator_follows_created_at before insert or update on public.creator_follows
  for each row execute function ondri_private.keep_created_at();
create or replace trigger profile_reports_created_at before insert or update on public.profile_reports
  for each row execute function ondri_private.keep_created_at();
create or replace trigger backups_created_at before insert or update on public.backups
  for each row execute function ondri_private.keep_created_at();

-- ---------------------------------------------------------------------------
-- Likes are other players' say: nobody likes their own listing.
create or replace function ondri_private.is_listing_likeable(listing uuid) returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (
    select 1 from ondri_private.published_profiles
     where id = listing
       and user_id <> (select auth.uid())
       and visibility = 'public' and moderation_state = 'visible')
$$;
