#!/usr/bin/env bash
# Times what CI does on a clean clone with cold caches, on the processors
# named (default: two), and prints the time of each step.
#
#   scripts/cold-ci.sh [--cpus 0,1] [--dir /tmp/tarvo-cold]
#
# The clone is made from this checkout's HEAD into --dir (removed first).
# ccache and npm get empty caches of their own beside it (the machine's own
# stay as they are). Packages already installed are not installed again: on
# a fresh machine add what apt takes to fetch and unpack them. The whole
# output lands in <dir>.log, scripts/test.sh's step times in <dir>.times,
# and ctest's per-test times in <dir>/build/test/Testing/Temporary/LastTest.log.
set -euo pipefail
cpus=0,1 dir=/tmp/tarvo-cold
while (($#)); do
  case $1 in
    --cpus) cpus=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    *) echo "cold-ci.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
src=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$dir" "$dir.ccache" "$dir.npm"
git clone -q "$src" "$dir"
mkdir -p "$dir.ccache"
export CCACHE_DIR="$dir.ccache" npm_config_cache="$dir.npm"
cd "$dir"
start=$SECONDS
status=0
taskset -c "$cpus" bash .ci/run > "$dir.log" 2>&1 || status=$?
{
  grep '^test.sh: ' "$dir.log" || true
  echo "total: $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s (exit $status)"
} | tee "$dir.times"
