#!/usr/bin/env bash
# quiet.sh NAME COMMAND...: runs COMMAND with its output kept in a log
# (.cache/test-logs/NAME.log). A green run prints one line: the name, the
# counts the output reports and the time taken. A failing run prints the
# output without the lines of what passed, then the log's path, and fails.
set -uo pipefail
name="$1"
shift
logs="$(cd "$(dirname "$0")/.." && pwd)/.cache/test-logs"
mkdir -p "$logs"
log="$logs/$(echo "$name" | tr ' /' '--').log"
start=$SECONDS
"$@" >"$log" 2>&1
status=$?
took=$((SECONDS - start))

# What the runners print last: ctest "…, 0 tests failed out of 699", vitest
# "Tests  412 passed (412)", the browser runner "browser: 12 passed, 0 failed",
# the lint "lint: 127 files, 120 from the cache, 0 with findings".
counts() {
  local plain
  plain="$(sed 's/\x1b\[[0-9;]*m//g' "$log")"
  local line
  if line="$(grep -E 'tests failed out of [0-9]+' <<<"$plain" | tail -1)" && [ -n "$line" ]; then
    local failed total
    failed="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")"
    total="$(sed -E 's/.* tests failed out of ([0-9]+).*/\1/' <<<"$line")"
    echo "$((total - failed)) passed, $failed failed"
  elif line="$(grep -E '^ +Tests +[0-9]+' <<<"$plain" | tail -1)" && [ -n "$line" ]; then
    sed -E 's/^ +Tests +//; s/ \([0-9]+\)$//' <<<"$line"
  elif line="$(grep -E '^browser: [0-9]+ passed' <<<"$plain" | tail -1)" && [ -n "$line" ]; then
    echo "${line#browser: }"
  elif line="$(grep -E '^lint: [0-9]+ files' <<<"$plain" | tail -1)" && [ -n "$line" ]; then
    sed -E 's/^lint: //; s/, 0 with findings$//' <<<"$line"
  else
    echo "ok"
  fi
}

if [ $status -eq 0 ]; then
  printf '%-18s %s (%ds)\n' "$name" "$(counts)" "$took"
  exit 0
fi
sed 's/\x1b\[[0-9;]*m//g' "$log" |
  grep -vE '^ *(Start +[0-9]+: |[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed|✓ )|^\[[0-9]+/[0-9]+\] ' |
  tail -n 400
printf '%-18s FAILED (%ds, exit %d); the whole output: %s\n' "$name" "$took" "$status" "$log"
exit $status
