#!/usr/bin/env bash
# Time from start to the web interface shown in the main window, under Xvfb:
#   bench/first_paint.sh [BUILD_DIR] [RUNS]
# Each run uses a fresh home folder, so no web-view cache helps it. The
# program logs the time itself, counted from the kernel's start of the process,
# once the frames after the main page's load have been drawn.
set -euo pipefail
build="${1:-build}"
runs="${2:-5}"
exe="$build/ondri"
[ -x "$exe" ] || { echo "no $exe" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed" >&2; exit 1; }
total=0
times=()
for i in $(seq "$runs"); do
  home=$(mktemp -d)
  mkdir -m 700 "$home/run"
  out=$(HOME="$home" XDG_RUNTIME_DIR="$home/run" NO_AT_BRIDGE=1 timeout 20 xvfb-run -a sh -c '
      "$0" > "$HOME/out.log" 2>&1 &
      pid=$!
      for _ in $(seq 200); do
        grep -q "main page was shown" "$HOME/out.log" 2>/dev/null && break
        sleep 0.05
      done
      kill $pid 2>/dev/null; wait $pid 2>/dev/null || true
      grep -o "shown [0-9]* ms" "$HOME/out.log" | grep -o "[0-9]*"' "$(realpath "$exe")" || true)
  rm -rf "$home"
  [ -n "$out" ] || { echo "run $i: the page was not shown" >&2; exit 1; }
  echo "run $i: ${out} ms"
  total=$((total + out))
  times+=("$out")
done
avg=$((total / runs))
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : int((v[NR/2]+v[NR/2+1])/2)}')
echo "first paint: ${avg} ms on average over ${runs} runs, median ${median} ms (budget 1000 ms)"
[ "$avg" -lt 1000 ]
