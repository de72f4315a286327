#!/usr/bin/env bash
# ondri-invoke under hostile input and at its end, as a user's machine or a
# hostile package would drive it:
#   invoke_test.sh ONDRI_INVOKE ONDRI_FIXTURE
# Every case must answer a clear error (exit 1) or a result (exit 0), never
# crash; a session ended while a job runs stops the job and leaves no
# partial file.
set -euo pipefail
invoke="$1"
fixture="$2"
work="$(mktemp -d /tmp/ondri-invoke-test.XXXXXX)"
trap 'rm -rf "$work"' EXIT
export ONDRI_PROGRAM_DIR="$work/program"
"$fixture" "$work/wow" --addons 20 --sv-bytes 200000 >/dev/null
game="$work/wow/World of Warcraft/_retail_"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# expect NAME JSON EXIT CODE: the answer's exit status and error code.
expect() {
  local name="$1" args="$2" want_status="$3" want_code="$4" out status=0
  out=$("$invoke" "$name" "$args" 2>/dev/null) || status=$?
  if [ "$status" -ne "$want_status" ]; then
    fail "$name: exit $status, expected $want_status: ${out:0:200}"
  elif [ -n "$want_code" ] && ! grep -q "\"code\":\"$want_code\"" <<<"$out"; then
    fail "$name: expected code $want_code: ${out:0:200}"
  fi
}

# A path holding a NUL and a way out of the folder.
bad="$game\\u0000/../tail"
expect scan_wow_wtf "{\"gamePath\":\"$bad\"}" 1 invalidInstallationPath
expect scan_wow_addons "{\"gamePath\":\"$bad\"}" 1 invalidInstallationPath
expect detect_wow_installations_in_path "{\"path\":\"$bad\"}" 1 invalidInstallationPath
expect launch_world_of_warcraft "{\"gamePath\":\"$bad\"}" 1 ""
expect open_wow_exports_folder "{\"gamePath\":\"$bad\"}" 1 invalidInstallationPath
expect open_wow_backups_folder "{\"gamePath\":\"$bad\"}" 1 invalidInstallationPath
expect estimate_wow_export_size \
  "{\"gamePath\":\"$bad\",\"selection\":{\"addonDirectories\":[],\"savedVariablePaths\":[],\"includeSettings\":true,\"profileName\":\"P\",\"description\":\"\"}}" \
  1 invalidInstallationPath
expect restore_wow_backup "{\"gamePath\":\"$game\",\"backupPath\":\"$work/x.zip\\u0000\"}" 1 \
  backupArchiveMissing
[ ! -e "$work/program/Exports" ] && [ ! -e "$work/program/Backups" ] ||
  fail "a refused path created a folder: $(ls "$work/program")"

# Nesting far deeper than any record, as an argument of a session.
deep=$(head -c 300000 /dev/zero | tr '\0' '[')$(head -c 300000 /dev/zero | tr '\0' ']')
status=0
out=$(printf 'scan_wow_wtf {"gamePath":%s}\n' "$deep" | "$invoke" --session 2>/dev/null) || status=$?
[ "$status" -eq 1 ] && grep -q 'nesting deeper' <<<"$out" ||
  fail "deep arguments: exit $status: ${out:0:200}"

# A small archive whose manifest nests 300,000 arrays, left in the backups folder.
folder=$(dirname "$("$invoke" create_wow_backup "{\"gamePath\":\"$game\"}" |
  sed 's/.*"backupPath":"\([^"]*\)".*/\1/')")
mkdir -p "$work/deep/WTF"
printf '%s' "$deep" >"$work/deep/ondri-backup-metadata.json"
printf 'x' >"$work/deep/WTF/a.lua"
(cd "$work/deep" && zip -q -9 "$folder/ondri-backup-1-full.zip" ondri-backup-metadata.json WTF/a.lua)
expect list_wow_backups "{\"gamePath\":\"$game\"}" 0 ""
expect restore_wow_backup \
  "{\"gamePath\":\"$game\",\"backupPath\":\"$folder/ondri-backup-1-full.zip\"}" 1 invalidBackupArchive
rm -f "$folder/ondri-backup-1-full.zip"

# Another process holding the game folder (flock(1) here, as another
# session's or another user's program would): the restore is refused with the
# sentence and changes nothing; once that process has ended it runs.
point=$(find "$folder" -name 'ondri-backup-*.zip' | head -1)
tree() { find "$game" -printf '%P %s %T@\n' | sort | md5sum; }
before=$(tree)
status=0
out=$(flock "$game" "$invoke" restore_wow_backup \
  "{\"gamePath\":\"$game/\",\"backupPath\":\"$point\"}" 2>/dev/null) || status=$?
[ "$status" -eq 1 ] && grep -q 'Another Ondri window is changing this installation.' <<<"$out" ||
  fail "a restore beside another writer: exit $status: ${out:0:200}"
[ "$(tree)" = "$before" ] || fail "a refused restore changed the game folder"
expect restore_wow_backup "{\"gamePath\":\"$game\",\"backupPath\":\"$point\"}" 0 ""

# A session that ends while its backup job runs: the job is stopped and
# waited for, so it removes its partial file; the process ends normally.
for i in $(seq 10); do
  status=0
  printf 'start_wow_backup {"gamePath":"%s"}\n' "$game" | "$invoke" --session >/dev/null 2>&1 ||
    status=$?
  [ "$status" -eq 0 ] || fail "session $i ended with status $status"
  left=$(find "$ONDRI_PROGRAM_DIR/Backups" -name '*.partial' | wc -l)
  [ "$left" -eq 0 ] || fail "session $i left $left partial files"
  for zip in $(find "$ONDRI_PROGRAM_DIR/Backups" -name '*.zip'); do
    unzip -tqq "$zip" >/dev/null 2>&1 || fail "session $i left a half-written archive $zip"
  done
done

[ "$failures" -eq 0 ] && echo "all cases passed"
[ "$failures" -eq 0 ]
