#!/usr/bin/env bash
# Page switches, a filter keystroke, the wizards' steps and first paint in the real window,
# against a bare WebKitGTK window in the same run (bench/window/page_switch.bench.ts):
#   bench/page_switch.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "${1:-build}")"
[ -x "$build/ondri" ] || { echo "no $build/ondri" >&2; exit 1; }
cd "$here/../web"
ONDRI_BUILD_DIR="$build" NO_COLOR=1 npx --no-install vitest run --config e2e/bench.config.ts \
  --reporter=dot 2>&1 |
  awk '/^load:/ { on = 1 } on { print } on && /^  anonymous/ && ++n == 2 { exit }'
