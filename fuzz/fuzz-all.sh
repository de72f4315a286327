#!/usr/bin/env bash
# fuzz-all.sh BUILD_DIR SECONDS JOBS [NAME...]: fuzzes every target built in
# BUILD_DIR (or the NAMEs given, without fuzz_) for SECONDS each, JOBS at a
# time. Each starts from its corpus (fuzz/corpus/NAME) and from what earlier
# runs found (.cache/fuzz/NAME, kept); findings go to .cache/fuzz/findings.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$1" seconds="$2" jobs="$3"
shift 3
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for exe in "$build"/fuzz_*; do names+=("$(basename "$exe" | sed 's/^fuzz_//')"); done
fi
cache="$root/.cache/fuzz"
mkdir -p "$cache/findings"
failed=0
printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c '
  name="$1"
  if "$2/run.sh" "$3/fuzz_$name" "$2/corpus/$name" "$4/findings" "$5" "$4/$name" \
      >"$4/$name.log" 2>&1; then
    echo "fuzz_$name: no finding in $5 s ($(ls "$4/$name" | wc -l) new inputs kept)"
  else
    echo "fuzz_$name: FINDING, see $4/$name.log and $4/findings"
    exit 1
  fi' _ {} "$here" "$build" "$cache" "$seconds" || failed=1
exit $failed
