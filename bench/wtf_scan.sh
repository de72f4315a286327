#!/usr/bin/env bash
# The WTF scan's whole answer against the cost of the stats it is made of: the
# command scan_wow_wtf run through the real dispatcher (build/ondri-invoke,
# its answer written to /dev/null) and `find WTF -printf` of every entry's
# path, size and time, on a fixture installation of 160 characters (4
# accounts, 4 realms, 10 characters each) with a warm cache. The two run in
# turn, ROUNDS times each; the medians, their ratio (target 2) and the load
# average before and after are printed. Exits 1 when the ratio passes 2.
#
#   bench/wtf_scan.sh [BUILD_DIR] [ROUNDS] [--keep DIR]
set -euo pipefail
build="${1:-build}"
rounds="${2:-15}"
keep=""
if [ "${3:-}" = "--keep" ]; then keep="${4:?--keep needs a folder}"; fi
invoke="$build/ondri-invoke"
fixture="$build/ondri-fixture"
for exe in "$invoke" "$fixture"; do
  [ -x "$exe" ] || { echo "missing $exe (make build)" >&2; exit 2; }
done

root="${keep:-$(mktemp -d "${TMPDIR:-/tmp}/ondri-wtf-scan-bench.XXXXXX")}"
if [ -z "$keep" ]; then trap 'rm -rf "$root"' EXIT; fi
if [ ! -d "$root/game" ]; then
  "$fixture" "$root/game" --accounts 4 --realms 4 --characters 10 --addons 300 >/dev/null
fi
game=$(find "$root/game" -maxdepth 3 -type d -name _retail_ | head -n 1)
[ -n "$game" ] || { echo "the fixture has no _retail_ folder" >&2; exit 2; }
export ONDRI_PROGRAM_DIR="$root/program"
args=$(printf '{"gamePath":"%s"}' "$game")

scan() { "$invoke" scan_wow_wtf "$args" >/dev/null; }
stats() { find "$game/WTF" -printf '%p %s %T@\n' >/dev/null; }

# Warm the cache and check that the scan answers.
scan || { echo "scan_wow_wtf failed" >&2; exit 2; }
stats
answer_bytes=$("$invoke" scan_wow_wtf "$args" | wc -c)
entries=$(find "$game/WTF" | wc -l)

echo "fixture: $entries entries under WTF, an answer of $answer_bytes bytes"
echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) at the start"
scans=()
finds=()
# Microseconds from $EPOCHREALTIME, which costs no process of its own.
for ((r = 0; r < rounds; r++)); do
  t0=${EPOCHREALTIME/./}; scan; t1=${EPOCHREALTIME/./}; stats; t2=${EPOCHREALTIME/./}
  scans+=($((t1 - t0)))
  finds+=($((t2 - t1)))
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : int((v[NR/2]+v[NR/2+1])/2)}'; }
ms=$(median "${scans[@]}")
mf=$(median "${finds[@]}")
ratio=$(awk -v a="$ms" -v b="$mf" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
echo "scan:    $(awk -v v="$ms" 'BEGIN { printf "%.1f", v / 1000 }') ms, find -printf $(awk -v v="$mf" 'BEGIN { printf "%.1f", v / 1000 }') ms (medians of $rounds, warm): ${ratio}x (target 2x)"
echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) at the end"
awk -v r="$ratio" 'BEGIN { exit (r <= 2.0) ? 0 : 1 }'
