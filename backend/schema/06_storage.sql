-- The storage buckets and their row rules: every object lies under the folder
-- named after the account that owns it, and only that account writes there.
-- Public buckets are read through their public addresses; private ones through
-- signed addresses (the owner's own, or made by the service's functions).

insert into storage.buckets (id, name, public) values
  ('ondri-profile-packages', 'ondri-profile-packages', false),
  ('ondri-backups', 'ondri-backups', false),
  ('ondri-avatars', 'ondri-avatars', true),
  ('ondri-profile-screenshots', 'ondri-profile-screenshots', true)
on conflict (id) do nothing;

create or replace function public.is_ondri_bucket(bucket text) returns boolean
language sql immutable
set search_path = ''
as $$
  select bucket in ('ondri-profile-packages', 'ondri-backups', 'ondri-avatars', 'ondri-profile-screenshots')
$$;

create policy "ondri objects: the owner reads" on storage.objects
  for select to authenticated
  using (public.is_ondri_bucket(bucket_id) and (storage.foldername(name))[1] = (select auth.uid())::text);
create policy "ondri objects: the owner stores" on storage.objects
  for insert to authenticated
  with check (public.is_ondri_bucket(bucket_id) and (storage.foldername(name))[1] = (select auth.uid())::text);
create policy "ondri objects: the owner replaces" on storage.objects
  for update to authenticated
  using (public.is_ondri_bucket(bucket_id) and (storage.foldername(name))[1] = (select auth.uid())::text)
  with check (public.is_ondri_bucket(bucket_id) and (storage.foldername(name))[1] = (select auth.uid())::text);
create policy "ondri objects: the owner removes" on storage.objects
  for delete to authenticated
  using (public.is_ondri_bucket(bucket_id) and (storage.foldername(name))[1] = (select auth.uid())::text);
