#!/usr/bin/env bash
# Brings the backend's database to the newest schema: applies, in order, each
# file of migrations/ that the database has not recorded yet, each in its own
# transaction together with its record in ondri_private.applied_migrations.
# A database set up before migrations were recorded (any earlier release of
# the schema) has none recorded: the first migrations are written to be
# applied over such a database too.
#
#   backend/migrate.sh "$DATABASE_URL"
#
# Needs psql (PostgreSQL 15 or later). A migration, once applied anywhere, is
# never edited: its checksum is recorded, and a changed file stops the run.
set -euo pipefail

url=${1:-${DATABASE_URL:-}}
if [ -z "$url" ]; then
  echo "usage: backend/migrate.sh DATABASE_URL" >&2
  exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export PGOPTIONS="${PGOPTIONS:-} -c client_min_messages=warning"
sql() { psql "$url" --no-psqlrc -X -q -v ON_ERROR_STOP=1 "$@"; }

missing=$(sql -At -c "select coalesce(string_agg(n, ' and '), '') from unnest(array['auth', 'storage']) as n
                       where not exists (select 1 from pg_namespace where nspname = n)")
if [ -n "$missing" ]; then
  cat >&2 <<TEXT
This database has no schema $missing: those are the hosted service's own (its
sign-in and storage services make them). On plain PostgreSQL, for tests only,
apply backend/testing/supabase_stand_in.sql first (see backend/README.md).
TEXT
  exit 1
fi

# Runs at the same time wait for each other on one lock, taken first in each
# transaction, so that a second run finds what the first recorded.
lock="select pg_advisory_xact_lock(hashtextextended('ondri migrations', 0));"
sql --single-transaction -o /dev/null -c "$lock" -c "create schema if not exists ondri_private;
        create table if not exists ondri_private.applied_migrations (
          name text primary key,
          sha256 text not null,
          applied_at timestamptz not null default now());
        revoke all on ondri_private.applied_migrations from public;
        do \$\$ begin
          if exists (select 1 from pg_roles where rolname = 'anon') then
            revoke all on ondri_private.applied_migrations from anon, authenticated, service_role;
          end if;
        end \$\$;"

applied=$(sql -At -F ' ' -c "select name, sha256 from ondri_private.applied_migrations")
count=0
for file in "$here"/migrations/*.sql; do
  name=$(basename "$file" .sql)
  if [[ ! $name =~ ^[0-9]{4}_[a-z0-9_]+$ ]]; then
    echo "$file: a migration is named NNNN_words.sql (digits, then lower-case letters, digits and _)" >&2
    exit 1
  fi
  sum=$( (sha256sum "$file" 2>/dev/null || shasum -a 256 "$file") | cut -d ' ' -f 1)
  recorded=$(awk -v n="$name" '$1 == n { print $2 }' <<<"$applied")
  if [ -n "$recorded" ]; then
    if [ "$recorded" != "$sum" ]; then
      echo "$name was changed after it was applied here; a released migration is never edited (add a new one)" >&2
      exit 1
    fi
    continue
  fi
  # In one transaction under the lock: a run that waited finds the record of
  # the run before it and applies nothing.
  result=$(cd "$here/migrations" && sql -At -v name="$name" -v sum="$sum" -v file="$name.sql" <<'SQL'
begin;
select pg_advisory_xact_lock(hashtextextended('ondri migrations', 0)) \gset
select coalesce((select sha256 from ondri_private.applied_migrations where name = :'name'), '') as recorded \gset
select :'recorded' = '' as fresh \gset
\if :fresh
\o /dev/null
\i :file
insert into ondri_private.applied_migrations (name, sha256) values (:'name', :'sum');
\o
commit;
\echo applied
\else
rollback;
\echo recorded :recorded
\endif
SQL
  )
  case "$result" in
    applied) echo "applying $name" ;;
    "recorded $sum") echo "$name was applied meanwhile by another run" ; continue ;;
    *)
      echo "$name was applied meanwhile by another run from a different file; a released migration is never edited" >&2
      exit 1 ;;
  esac
  count=$((count + 1))
done
echo "the schema is up to date ($count applied now)"
