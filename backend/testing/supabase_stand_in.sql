-- FOR THE TEST DATABASE ONLY. The hosted service already has all of this; a
-- deployer runs backend/migrate.sh and never applies this file. It may be
-- applied again over itself, and is applied by a superuser (it makes roles
-- and hands tables to them).
--
-- The least of the service's own database that the schema relies on: its
-- roles (anon, authenticated, service_role), auth.users with auth.uid(),
-- auth.role() and auth.jwt() read from the request's claims as the service
-- sets them, storage.buckets (with their size and type limits) and
-- storage.objects (with the metadata the storage service records) with
-- storage.foldername(), and the default privileges the service gives its roles
-- on everything the project role creates in the public schema (so the
-- schema's own revokes and grants are what is tested). The columns of
-- auth.users past `email` are the ones the loopback front
-- (backend/testing/front) keeps its accounts in.
--
-- Owned as on the hosted service: the auth tables and functions by
-- supabase_auth_admin, the storage tables and functions by
-- supabase_storage_admin. The migrations are applied as the project role,
-- postgres (on a test cluster whose superuser has another name, as on the
-- service), which owns the database and its public schema but neither of
-- those: it may read and write them, put triggers on them and manage their
-- row rules (the service's supautils lets it do the last), and the service
-- refuses it anything else, such as altering storage.objects.

-- Roles belong to the whole cluster, which holds more than one test database.
do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
    create role authenticated nologin noinherit;
    create role service_role nologin noinherit bypassrls;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'supabase_auth_admin') then
    create role supabase_auth_admin nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'supabase_storage_admin') then
    create role supabase_storage_admin nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'postgres') then
    create role postgres login createrole bypassrls;
  end if;
  execute format('alter database %I owner to postgres', current_database());
end
$$;
grant anon, authenticated, service_role to postgres;

create schema if not exists auth;
grant usage on schema auth to anon, authenticated, service_role;

create table if not exists auth.users (
  id uuid primary key,
  email text,
  raw_user_meta_data jsonb not null default '{}'::jsonb,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  encrypted_password text,
  email_confirmed_at timestamptz,
  last_sign_in_at timestamptz,
  email_change text,
  email_change_sent_at timestamptz
);
create unique index if not exists users_email_key on auth.users (lower(email));

create or replace function auth.uid() returns uuid
language sql stable
as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim.sub', true), ''),
    (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'sub')
  )::uuid
$$;

create or replace function auth.role() returns text
language sql stable
as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim.role', true), ''),
    (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'role')
  )
$$;

create or replace function auth.jwt() returns jsonb
language sql stable
as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim', true), ''),
    nullif(current_setting('request.jwt.claims', true), '')
  )::jsonb
$$;

grant execute on function auth.uid() to anon, authenticated, service_role;
grant execute on function auth.role() to anon, authenticated, service_role;
grant execute on function auth.jwt() to anon, authenticated, service_role;

create schema if not exists storage;
grant usage on schema storage to anon, authenticated, service_role;

create table if not exists storage.buckets (
  id text primary key,
  name text not null unique,
  public boolean not null default false,
  file_size_limit bigint,
  allowed_mime_types text[],
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

-- `metadata` is what the storage service records of a stored file (its
-- `size` in bytes and `mimetype` among others); it is null while the service
-- only tries whether the caller may write.
create table if not exists storage.objects (
  id uuid primary key default gen_random_uuid(),
  bucket_id text not null references storage.buckets (id),
  name text not null,
  owner uuid,
  owner_id text,
  metadata jsonb,
  version text,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  last_accessed_at timestamptz not null default now(),
  constraint objects_bucket_name_key unique (bucket_id, name)
);
alter table storage.objects enable row level security;
grant select, insert, update, delete on storage.objects to anon, authenticated, service_role;
grant select on storage.buckets to anon, authenticated, service_role;

-- The folders of an object name: every segment but the last.
create or replace function storage.foldername(name text) returns text[]
language sql immutable
as $$
  select (string_to_array(name, '/'))[1:cardinality(string_to_array(name, '/')) - 1]
$$;
grant execute on function storage.foldername(text) to anon, authenticated, service_role;

grant usage on schema public to anon, authenticated, service_role;
alter default privileges in schema public grant all on tables to anon, authenticated, service_role;
alter default privileges in schema public grant all on functions to anon, authenticated, service_role;
alter default privileges in schema public grant all on sequences to anon, authenticated, service_role;
alter default privileges for role postgres in schema public grant all on tables to anon, authenticated, service_role;
alter default privileges for role postgres in schema public grant all on functions to anon, authenticated, service_role;
alter default privileges for role postgres in schema public grant all on sequences to anon, authenticated, service_role;

-- The service's own roles own their schemas; the project role uses them.
alter schema auth owner to supabase_auth_admin;
alter table auth.users owner to supabase_auth_admin;
alter function auth.uid() owner to supabase_auth_admin;
alter function auth.role() owner to supabase_auth_admin;
alter function auth.jwt() owner to supabase_auth_admin;
alter schema storage owner to supabase_storage_admin;
alter table storage.buckets owner to supabase_storage_admin;
alter table storage.objects owner to supabase_storage_admin;
alter function storage.foldername(text) owner to supabase_storage_admin;
grant usage on schema auth, storage to postgres;
grant all on auth.users to postgres with grant option;
grant all on storage.buckets, storage.objects to postgres with grant option;
grant execute on function auth.uid(), auth.role(), auth.jwt(), storage.foldername(text) to postgres;

-- What the service's supautils allows the project role on the tables it does
-- not own: managing their row rules. Plain PostgreSQL lets only a table's
-- owner do that, so for the span of a CREATE, ALTER or DROP POLICY by the
-- project role these tables are its own, and their owners' again at the end
-- of the command (a failed one rolls back with its transaction).
create schema if not exists supautils_stand_in;
revoke all on schema supautils_stand_in from public;

create or replace function supautils_stand_in.policy_tables() returns table (name regclass, owner name)
language sql stable
set search_path = ''
as $$
  values ('auth.users'::regclass, 'supabase_auth_admin'::name),
         ('storage.buckets'::regclass, 'supabase_storage_admin'::name),
         ('storage.objects'::regclass, 'supabase_storage_admin'::name)
$$;

create or replace function supautils_stand_in.by_project_role() returns boolean
language sql stable
set search_path = ''
as $$
  select coalesce(nullif(current_setting('role', true), 'none'), session_user::text) = 'postgres'
     and not (select rolsuper from pg_catalog.pg_roles where rolname = 'postgres')
$$;

create or replace function supautils_stand_in.lend_policy_tables() returns event_trigger
language plpgsql security definer
set search_path = ''
as $$
declare
  t record;
begin
  if supautils_stand_in.by_project_role() then
    for t in select * from supautils_stand_in.policy_tables() loop
      execute format('alter table %s owner to postgres', t.name);
    end loop;
  end if;
end
$$;

create or replace function supautils_stand_in.return_policy_tables() returns event_trigger
language plpgsql security definer
set search_path = ''
as $$
declare
  t record;
begin
  for t in select * from supautils_stand_in.policy_tables() loop
    if (select c.relowner::regrole::name from pg_catalog.pg_class c where c.oid = t.name) is distinct from t.owner then
      execute format('alter table %s owner to %I', t.name, t.owner);
      execute format('grant all on %s to postgres with grant option', t.name);
    end if;
  end loop;
end
$$;

drop event trigger if exists supautils_stand_in_lend_policy_tables;
create event trigger supautils_stand_in_lend_policy_tables on ddl_command_start
  when tag in ('CREATE POLICY', 'ALTER POLICY', 'DROP POLICY')
  execute function supautils_stand_in.lend_policy_tables();
drop event trigger if exists supautils_stand_in_return_policy_tables;
create event trigger supautils_stand_in_return_policy_tables on ddl_command_end
  when tag in ('CREATE POLICY', 'ALTER POLICY', 'DROP POLICY')
  execute function supautils_stand_in.return_policy_tables();
