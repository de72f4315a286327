#!/usr/bin/env bash
# Backup and restore against Info-ZIP on a 1 GiB fixture installation:
#   bench/backup_bench.sh BUILD_DIR [KEEP_DIR]
# KEEP_DIR keeps the generated fixture between runs.
set -euo pipefail
build="${1:-build}"
if [ $# -ge 2 ]; then exec "$build/backup_bench" --keep "$2"; fi
exec "$build/backup_bench"
