#!/usr/bin/env bash
# run.sh TARGET CORPUS FINDINGS SECONDS [WORK]: runs TARGET (a libFuzzer
# program) on every input of CORPUS once; with SECONDS above 0, then fuzzes
# from CORPUS for that long. New inputs go to WORK (a scratch folder unless
# given), never into CORPUS; a crash, leak or broken property is saved in
# FINDINGS, named after the target, and fails the run.
set -uo pipefail
target="$1" corpus="$2" findings="$3" seconds="$4" work="${5:-}"
name="$(basename "$target")"
mkdir -p "$findings" "$corpus"
scratch=""
if [ -z "$work" ]; then
  scratch="$(mktemp -d)"
  work="$scratch"
  trap 'rm -rf "$scratch"' EXIT
fi
mkdir -p "$work"
# Reports name functions and lines only with a symbolizer the runtime finds.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ]; then
  for s in llvm-symbolizer-19 llvm-symbolizer; do
    if command -v "$s" >/dev/null; then
      export ASAN_SYMBOLIZER_PATH="$(command -v "$s")"
      break
    fi
  done
fi
# Each input at most 10 seconds and 2 GiB of memory; what the target prints
# to its standard output is dropped.
common=(-artifact_prefix="$findings/$name-" -timeout=10 -rss_limit_mb=2048
  -print_final_stats=0 -close_fd_mask=1)
if [ "$seconds" -eq 0 ]; then
  "$target" "${common[@]}" -runs=0 "$corpus"
else
  "$target" "${common[@]}" -max_total_time="$seconds" "$work" "$corpus"
fi
status=$?
if [ $status -ne 0 ]; then
  echo "$name: finding (exit $status); the input is in $findings"
fi
exit $status
