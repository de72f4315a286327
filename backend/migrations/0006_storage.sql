-- The storage buckets and their row rules: every object lies under the folder
-- named after the account that owns it, and only that account writes there.
-- Public buckets are read through their public addresses; private ones through
-- signed addresses (the owner's own, or made by the service's functions).
--
-- The storage service refuses a file over its bucket's size limit (413) or of
-- a type the bucket does not allow (415) before it stores anything. Packages
-- and restore points are the zip files the program sends, up to the 200 MiB it
-- sends at most; pictures are PNG, JPEG or WebP, a profile picture up to 2 MiB
-- and a banner up to 6 MiB, listing pictures up to 8 MiB.

insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types) values
  ('ondri-profile-packages', 'ondri-profile-packages', false, 209715200, array['application/zip']),
  ('ondri-backups', 'ondri-backups', false, 209715200, array['application/zip']),
  ('ondri-avatars', 'ondri-avatars', true, 6291456, array['image/png', 'image/jpeg', 'image/webp']),
  ('ondri-profile-screenshots', 'ondri-profile-screenshots', true, 8388608, array['image/png', 'image/jpeg', 'image/webp'])
on conflict (id) do update
  set public = excluded.public, file_size_limit = excluded.file_size_limit,
      allowed_mime_types = excluded.allowed_mime_types;

create or replace function public.is_ondri_bucket(bucket text) returns boolean
language sql immutable
set search_path = ''
as $$
  select bucket in ('ondri-profile-packages', 'ondri-backups', 'ondri-avatars', 'ondri-profile-screenshots')
$$;

-- What the storage service recorded of a file (`metadata`, null while it only
-- tries whether the caller may write) keeps to its bucket's limits; a profile
-- picture (not its banner or the uncropped sources) to 2 MiB.
create or replace function ondri_private.fits_bucket(bucket text, object_name text, metadata jsonb) returns boolean
language sql stable security definer
set search_path = ''
as $$
  select metadata is null or (
    select (metadata ->> 'size' is null
              or (metadata ->> 'size' ~ '^[0-9]{1,18}$'
                  and (metadata ->> 'size')::bigint <= coalesce(b.file_size_limit, 9223372036854775807)
                  and (object_name !~ '/avatar-[0-9]+\.[a-z]+$' or (metadata ->> 'size')::bigint <= 2097152)))
       and (metadata ->> 'mimetype' is null or b.allowed_mime_types is null
            or lower(split_part(metadata ->> 'mimetype', ';', 1)) = any (b.allowed_mime_types))
      from storage.buckets b where b.id = bucket)
$$;

-- The package of a published release is never replaced or taken away while
-- its release exists: players who install that release get what was published.
create or replace function ondri_private.is_released_package(bucket text, object_name text) returns boolean
language sql stable security definer
set search_path = ''
as $$
  select bucket = 'ondri-profile-packages'
     and exists (select 1 from public.profile_versions where package_path = object_name)
$$;

revoke all on function ondri_private.fits_bucket(text, text, jsonb) from public;
revoke all on function ondri_private.is_released_package(text, text) from public;
grant execute on function ondri_private.fits_bucket(text, text, jsonb) to authenticated, service_role;
grant execute on function ondri_private.is_released_package(text, text) to authenticated, service_role;

drop policy if exists "ondri objects: the owner reads" on storage.objects;
create policy "ondri objects: the owner reads" on storage.objects
  for select to authenticated
  using (public.is_ondri_bucket(bucket_id) and (storage.foldername(name))[1] = (select auth.uid())::text);
drop policy if exists "ondri objects: the owner stores" on storage.objects;
create policy "ondri objects: the owner stores" on storage.objects
  for insert to authenticated
  with check (public.is_ondri_bucket(bucket_id) and (storage.foldername(name))[1] = (select auth.uid())::text
              and ondri_private.fits_bucket(bucket_id, name, metadata));
drop policy if exists "ondri objects: the owner replaces" on storage.objects;
create policy "ondri objects: the owner replaces" on storage.objects
  for update to authenticated
  using (public.is_ondri_bucket(bucket_id) and (storage.foldername(name))[1] = (select auth.uid())::text
         and not ondri_private.is_released_package(bucket_id, name))
  with check (public.is_ondri_bucket(bucket_id) and (storage.foldername(name))[1] = (select auth.uid())::text
              and ondri_private.fits_bucket(bucket_id, name, metadata));
drop policy if exists "ondri objects: the owner removes" on storage.objects;
create policy "ondri objects: the owner removes" on storage.objects
  for delete to authenticated
  using (public.is_ondri_bucket(bucket_id) and (storage.foldername(name))[1] = (select auth.uid())::text
         and not ondri_private.is_released_package(bucket_id, name));
