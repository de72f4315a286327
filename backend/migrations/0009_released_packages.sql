-- What players install is what was published. The storage service writes its
-- objects' rows through more than one path (an upload, an upsert, a signed
-- upload address whose rights were checked when it was made, a move, the
-- service's own key), so the rule sits on the rows themselves, where every
-- path passes: a package a release names is never replaced, moved or removed,
-- and nothing new is stored under its name. It goes once its release is gone:
-- when its author takes the listing down, or with the account (the function
-- delete-account takes the account's listings down first).
create or replace function ondri_private.keep_released_package() returns trigger
language plpgsql security definer
set search_path = ''
as $$
begin
  if tg_op in ('UPDATE', 'DELETE') and ondri_private.is_released_package(old.bucket_id, old.name)
     and (tg_op = 'DELETE'
          or (new.bucket_id, new.name, new.version, new.metadata, new.owner)
             is distinct from (old.bucket_id, old.name, old.version, old.metadata, old.owner)) then
    raise exception 'The package of a published release is kept as it was published.'
      using errcode = '42501';
  end if;
  if tg_op in ('INSERT', 'UPDATE') and ondri_private.is_released_package(new.bucket_id, new.name)
     and (tg_op = 'INSERT' or (new.bucket_id, new.name) is distinct from (old.bucket_id, old.name)) then
    raise exception 'A published release already names this package.'
      using errcode = '42501';
  end if;
  return case when tg_op = 'DELETE' then old else new end;
end
$$;
revoke all on function ondri_private.keep_released_package() from public;

create or replace trigger objects_keep_released_packages
  before insert or update or delete on storage.objects
  for each row execute function ondri_private.keep_released_package();

-- Every release names the hash of its package, which the program checks the
-- downloaded bytes against. Releases stored before this rule keep theirs.
select ondri_private.add_check_once('public.profile_versions', 'profile_versions_package_sha256_required',
  $$package_sha256 is not null$$);

-- delete-account: the account's listings, taken down before its files are
-- removed, so that their packages may go.
create or replace function public.take_down_account_listings(p_user_id uuid)
returns table (taken_down integer)
language plpgsql security definer
set search_path = ''
as $$
declare
  gone integer;
begin
  delete from ondri_private.published_profiles where user_id = p_user_id;
  get diagnostics gone = row_count;
  return query select gone;
end
$$;
revoke all on function public.take_down_account_listings(uuid) from public, anon, authenticated;
grant execute on function public.take_down_account_listings(uuid) to service_role;
