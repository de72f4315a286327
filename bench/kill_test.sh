#!/usr/bin/env bash
# Backups and restores killed with SIGKILL at random moments, through
# ondri-invoke on a fixture installation:
#   bench/kill_test.sh [BUILD_DIR] [ROUNDS]
# After every killed backup, no listed archive may be half-written (each one
# must test whole with unzip -t). After every killed restore, the
# installation must either be unchanged, or restoring the restore point the
# killed restore wrote must bring back every file byte for byte.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
rounds="${2:-20}"
invoke="$build/ondri-invoke"
work="$(mktemp -d /tmp/ondri-kill-test.XXXXXX)"
trap 'rm -rf "$work"' EXIT
export ONDRI_PROGRAM_DIR="$work/program"

"$build/ondri-fixture" "$work/wow" --accounts 2 --realms 3 --characters 4 --addons 60 \
  --sv-bytes 400000 >/dev/null
game="$work/wow/World of Warcraft/_retail_"
args() { printf '{"gamePath":"%s"%s}' "$game" "${1:-}"; }
backups() { find "$ONDRI_PROGRAM_DIR/Backups" -name '*.zip' 2>/dev/null | sort; }
snapshot() { (cd "$game" && find Interface WTF -type f -print0 | sort -z | xargs -0 sha256sum); }
# A random delay in seconds below the given milliseconds.
delay() { awk -v ms="$1" -v r="$RANDOM" 'BEGIN { printf "%.3f", (r % ms) / 1000 }'; }
elapsed_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
# Kills a command (a program, so that the signal reaches the process doing
# the work) after a delay; answers how it ended ("done" or "killed").
kill_after() {
  local wait_s="$1"
  shift
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep "$wait_s"
  if kill -9 "$pid" 2>/dev/null; then
    wait "$pid" 2>/dev/null || true
    echo killed
  else
    wait "$pid" 2>/dev/null || true
    echo done
  fi
}
# Rewrites every other file, removes one AddOn and adds one: the state a
# restore puts back.
change_installation() {
  local n=0
  while IFS= read -r -d '' f; do
    if ((n % 2 == 0)); then printf 'changed %s %s\n' "$1" "$n" >"$f"; fi
    n=$((n + 1))
  done < <(find "$game/Interface" "$game/WTF" -type f -print0 | sort -z)
  rm -rf "$game/Interface/AddOns/$(ls "$game/Interface/AddOns" | head -1)"
  mkdir -p "$game/Interface/AddOns/Added$1"
  printf 'new\n' >"$game/Interface/AddOns/Added$1/Added.lua"
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

backup_ms=$(elapsed_ms "$invoke" create_wow_backup "$(args)")
echo "backups: one takes ${backup_ms} ms; killing $rounds at random moments"
killed=0
for i in $(seq "$rounds"); do
  [ "$(kill_after "$(delay $((backup_ms + 50)))" "$invoke" create_wow_backup "$(args)")" = killed ] &&
    killed=$((killed + 1))
  listed=$("$invoke" list_wow_backups "$(args)")
  for zip in $(backups); do
    unzip -tqq "$zip" >/dev/null 2>&1 || fail "round $i: half-written archive $zip"
  done
  count=$(grep -o '"fileName"' <<<"$listed" | wc -l)
  [ "$count" -eq "$(backups | wc -l)" ] || fail "round $i: listing shows $count, folder holds $(backups | wc -l)"
done
"$invoke" create_wow_backup "$(args)" >/dev/null
left=$(find "$ONDRI_PROGRAM_DIR/Backups" -name '*.partial' | wc -l)
[ "$left" -eq 0 ] || fail "$left partial files left after the next backup"
echo "backups: $killed of $rounds killed mid-way; every listed archive whole; partial files left: $left"

reference=$(backups | head -1)
restore() { "$invoke" restore_wow_backup "$(args ",\"backupPath\":\"$1\"")"; }
change_installation 0
restore_ms=$(elapsed_ms restore "$reference")
snapshot >"$work/reference"
echo "restores: one takes ${restore_ms} ms; killing $rounds at random moments"
undone=0
untouched=0
whole=0
part=0
for i in $(seq "$rounds"); do
  change_installation "$i"
  before="$work/before"
  snapshot >"$before"
  points_before=$(find "$ONDRI_PROGRAM_DIR/Backups" -path '*/Files/*.zip' | sort)
  outcome=$(kill_after "$(delay $((restore_ms + 50)))" "$invoke" restore_wow_backup \
    "$(args ",\"backupPath\":\"$reference\"")")
  point=$(comm -13 <(echo "$points_before") \
    <(find "$ONDRI_PROGRAM_DIR/Backups" -path '*/Files/*.zip' | sort) | head -1)
  snapshot >"$work/after"
  if [ -z "$point" ]; then
    # No restore point yet: nothing may have changed.
    if cmp -s "$work/after" "$before"; then
      untouched=$((untouched + 1))
    else
      fail "round $i ($outcome): the installation changed before its restore point was written"
    fi
  else
    if cmp -s "$work/after" "$work/reference"; then
      whole=$((whole + 1))
    elif ! cmp -s "$work/after" "$before"; then
      part=$((part + 1))
    fi
    restore "$point" >/dev/null || fail "round $i ($outcome): restoring the restore point failed"
    missing=$(snapshot | sort | comm -23 <(sort "$before") - | wc -l)
    [ "$missing" -eq 0 ] || fail "round $i ($outcome): $missing files not brought back byte for byte"
    undone=$((undone + 1))
  fi
  restore "$reference" >/dev/null || fail "round $i: restoring the reference backup failed"
  staging=$(find "$game" -maxdepth 1 -name '.ondri-restore*' | wc -l)
  [ "$staging" -eq 0 ] || fail "round $i: $staging staging folders left after a whole restore"
done
echo "restores: $untouched stopped before any change; $undone undone through their restore point" \
  "($part stopped part-way through moving into place, $whole had finished)"
[ "$failures" -eq 0 ] && echo "all checks passed" || echo "$failures checks failed"
[ "$failures" -eq 0 ]
