#!/usr/bin/env bash
# Export against Info-ZIP on a fixture installation: bench/export_bench.sh BUILD_DIR [MB]
set -euo pipefail
build="${1:-build}"
ONDRI_EXPORT_BENCH_MB="${2:-200}" exec "$build/export_bench"
