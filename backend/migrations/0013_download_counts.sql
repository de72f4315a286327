-- One download is one player's: a signed-in account counts once per release,
-- a signed-out caller once per release, caller address and day (UTC). The
-- address is kept only as a hash keyed by a secret of this database, which
-- leaves it, so a stored row names no address; rows of days gone are dropped.

create table if not exists ondri_private.counting_key (
  one boolean primary key default true constraint counting_key_one check (one),
  key bytea not null
);
revoke all on ondri_private.counting_key from public, anon, authenticated, service_role;
-- Made on first use (and again should the table ever be emptied).
create or replace function ondri_private.ensure_counting_key() returns void
language sql security definer
set search_path = ''
as $$
  insert into ondri_private.counting_key (key)
  values (sha256(convert_to(gen_random_uuid()::text || gen_random_uuid()::text || clock_timestamp()::text, 'UTF8')))
  on conflict (one) do nothing
$$;
revoke all on function ondri_private.ensure_counting_key() from public;
do $$ begin perform ondri_private.ensure_counting_key(); end $$;

create table if not exists ondri_private.signed_out_downloads (
  version_id uuid not null references public.profile_versions (id) on delete cascade,
  day date not null,
  caller_hash bytea not null,
  constraint signed_out_downloads_pkey primary key (version_id, day, caller_hash)
);
create index if not exists signed_out_downloads_day on ondri_private.signed_out_downloads (day);
revoke all on ondri_private.signed_out_downloads from public, anon, authenticated, service_role;

-- HMAC-SHA-256 of the caller's address under the database's key.
create or replace function ondri_private.caller_hash(address text) returns bytea
language sql stable security definer
set search_path = ''
as $$
  with k as (select key || decode(repeat('00', 64 - octet_length(key)), 'hex') as key from ondri_private.counting_key)
  select sha256(
    (select string_agg(set_byte('\x00'::bytea, 0, get_byte(k.key, i) # 92), ''::bytea order by i)
       from generate_series(0, 63) as i)
    || sha256((select string_agg(set_byte('\x00'::bytea, 0, get_byte(k.key, i) # 54), ''::bytea order by i)
                 from generate_series(0, 63) as i)
              || convert_to(address, 'UTF8')))
  from k
$$;
revoke all on function ondri_private.caller_hash(text) from public;

drop function if exists public.count_download(uuid, uuid);

-- p_caller_address: the signed-out caller's address as the service's gateway
-- gives it; without one a signed-out download is not counted.
create or replace function public.count_download(p_version_id uuid, p_user_id uuid, p_caller_address text default null)
returns table (counted boolean)
language plpgsql security definer
set search_path = ''
as $$
declare
  listing uuid;
begin
  select profile_id into listing from public.profile_versions where id = p_version_id;
  if listing is null then
    return query select false;
    return;
  end if;
  if p_user_id is not null then
    insert into ondri_private.release_downloads (version_id, user_id) values (p_version_id, p_user_id)
      on conflict do nothing;
  elsif nullif(btrim(p_caller_address), '') is not null then
    perform ondri_private.ensure_counting_key();
    delete from ondri_private.signed_out_downloads where day < (now() at time zone 'UTC')::date - 1;
    -- The day is hashed too, so that one caller's rows of two days cannot be told to be one's.
    insert into ondri_private.signed_out_downloads (version_id, day, caller_hash)
      select p_version_id, today, ondri_private.caller_hash(today::text || ' ' || lower(btrim(p_caller_address)))
        from (select (now() at time zone 'UTC')::date as today) as d
      on conflict do nothing;
  else
    return query select false;
    return;
  end if;
  if not found then
    return query select false;
    return;
  end if;
  update ondri_private.published_profiles set download_count = download_count + 1 where id = listing;
  return query select true;
end
$$;

revoke all on function public.count_download(uuid, uuid, text) from public, anon, authenticated;
grant execute on function public.count_download(uuid, uuid, text) to service_role;
