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
exit $status
