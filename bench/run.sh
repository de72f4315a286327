#!/usr/bin/env bash
# Runs every benchmark executable of a build folder: bench/run.sh BUILD_DIR
set -euo pipefail
build="${1:-build}"
shopt -s nullglob
status=0
for exe in "$build"/*_bench; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe" --benchmark_min_time=0.2 || status=1
done
# Start to first paint of the web interface, when the program and Xvfb are here.
if [ -x "$build/ondri" ] && command -v xvfb-run >/dev/null; then
  echo "== first_paint"
  echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
  "$(dirname "$0")/first_paint.sh" "$build" 5 || status=1
fi
exit $status
