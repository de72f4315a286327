#!/usr/bin/env bash
# Backups, restores and clones killed with SIGKILL at random moments,
# through ondri-invoke on a fixture installation:
#   bench/kill_test.sh [BUILD_DIR] [ROUNDS]
# After every killed backup, no listed archive may be half-written (each one
# must test whole with unzip -t). After every killed restore, the
# installation must either be unchanged, or restoring the restore point the
# killed restore wrote must bring WTF back byte for byte (the files it had
# created removed again; Interface is in no restore point), and the killed
# restore's staging copy must be gone once the next restore has started.
# After every killed clone the same holds of the clone's restore point, and the next
# clone leaves no partial file of the killed one in WTF.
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
# The installation's files; a killed writer's partial files are counted
# apart (the next writer removes them).
snapshot() { (cd "$game" && find Interface WTF -type f ! -name '*.partial' -print0 | sort -z | xargs -0 sha256sum); }
# The settings alone: what a restore's restore point holds.
snapshot_wtf() { (cd "$game" && find WTF -type f ! -name '*.partial' -print0 | sort -z | xargs -0 sha256sum); }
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
  # A settings file gone: the restore makes it anew, and its restore point
  # must remove it again.
  rm -f "$(find "$game/WTF" -name '*.lua' | sort | sed -n "$(($1 + 1))p")"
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
  snapshot_wtf >"$work/before-wtf"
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
    # A new restore clears the staging copy a killed one left in the game folder.
    left=$(find "$game" -maxdepth 1 -name '.ondri-restore*' | wc -l)
    [ "$left" -eq 0 ] || fail "round $i ($outcome): $left staging folders of the killed restore left"
    missing=$(snapshot_wtf | sort | comm -23 <(sort "$work/before-wtf") - | wc -l)
    extra=$(snapshot_wtf | sort | comm -13 <(sort "$work/before-wtf") - | wc -l)
    [ "$missing" -eq 0 ] || fail "round $i ($outcome): $missing files not brought back byte for byte"
    [ "$extra" -eq 0 ] || fail "round $i ($outcome): $extra files the killed restore made were not removed"
    undone=$((undone + 1))
  fi
  restore "$reference" >/dev/null || fail "round $i: restoring the reference backup failed"
  staging=$(find "$game" -maxdepth 1 -name '.ondri-restore*' | wc -l)
  [ "$staging" -eq 0 ] || fail "round $i: $staging staging folders left after a whole restore"
done
echo "restores: $untouched stopped before any change; $undone undone through their restore point" \
  "($part stopped part-way through moving into place, $whole had finished)"
# Clones: one character's settings (and its account's) onto another on the
# other account, so that the copy and the profile switch both write.
first_dir() { find "$1" -mindepth 1 -maxdepth 1 -type d ! -name SavedVariables -printf '%f\n' | sort | sed -n "${2:-1}p"; }
acct_a=$(first_dir "$game/WTF/Account" 1)
acct_b=$(first_dir "$game/WTF/Account" 2)
realm_a=$(first_dir "$game/WTF/Account/$acct_a" 1)
realm_b=$(first_dir "$game/WTF/Account/$acct_b" 1)
char_a=$(first_dir "$game/WTF/Account/$acct_a/$realm_a" 1)
char_b=$(first_dir "$game/WTF/Account/$acct_b/$realm_b" 1)
clone_request=$(printf '{"source":{"accountName":"%s","realmName":"%s","characterName":"%s"},"target":{"accountName":"%s","realmName":"%s","characterName":"%s"},"includeAccountSettings":true,"excludedCategories":[]}' \
  "$acct_a" "$realm_a" "$char_a" "$acct_b" "$realm_b" "$char_b")
clone() { "$invoke" clone_character_ui "$(args ",\"request\":$clone_request")"; }
restore "$reference" >/dev/null || fail "clones: restoring the reference backup failed"
clone_ms=$(elapsed_ms clone)
restore "$reference" >/dev/null || fail "clones: restoring the reference backup failed"
echo "clones: one takes ${clone_ms} ms ($char_a → $char_b); killing $rounds at random moments"
c_untouched=0
c_undone=0
for i in $(seq "$rounds"); do
  before="$work/before"
  snapshot >"$before"
  points_before=$(find "$ONDRI_PROGRAM_DIR/Backups" -path '*/Files/*.zip' | sort)
  outcome=$(kill_after "$(delay $((clone_ms + 50)))" "$invoke" clone_character_ui \
    "$(args ",\"request\":$clone_request")")
  point=$(comm -13 <(echo "$points_before") \
    <(find "$ONDRI_PROGRAM_DIR/Backups" -path '*/Files/*.zip' | sort) | head -1)
  if [ -z "$point" ]; then
    snapshot >"$work/after"
    if cmp -s "$work/after" "$before"; then
      c_untouched=$((c_untouched + 1))
    else
      fail "clone round $i ($outcome): the installation changed before its restore point was written"
    fi
  else
    restore "$point" >/dev/null || fail "clone round $i ($outcome): restoring its restore point failed"
    snapshot >"$work/after"
    cmp -s "$work/after" "$before" ||
      fail "clone round $i ($outcome): its restore point did not bring the installation back"
    c_undone=$((c_undone + 1))
  fi
  # The next clone clears what a killed one left, then is undone as well.
  clone >/dev/null || fail "clone round $i: the clone after a killed one failed"
  partials=$(find "$game/WTF" -name '*.partial' | wc -l)
  [ "$partials" -eq 0 ] || fail "clone round $i: $partials partial files left after the next clone"
  restore "$reference" >/dev/null || fail "clone round $i: restoring the reference backup failed"
done
echo "clones: $c_untouched stopped before any change; $c_undone undone through their restore point"
[ "$failures" -eq 0 ] && echo "all checks passed" || echo "$failures checks failed"
[ "$failures" -eq 0 ]
