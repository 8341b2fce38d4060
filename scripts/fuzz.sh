#!/usr/bin/env bash
# Coverage-guided fuzzing of the parsers and decoders (fuzz/) with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, built by Debian's clang.
#
#   scripts/fuzz.sh                  every target, 60 s each
#   scripts/fuzz.sh url 600          one target for ten minutes
#   scripts/fuzz.sh all 600          every target, one after the other
#   scripts/fuzz.sh --list           the target names
#   scripts/fuzz.sh --install        install the compiler, nothing else
#
# Each run starts from the committed seeds (fuzz/corpus/<target>/) and keeps
# what it learns in build/fuzz/work/<target>/, never in the source tree; an
# input that fails lands in build/fuzz/findings/<target>/ and ends that
# target's run. The script prints executions and findings per target and
# fails when any target found something. A fixed finding goes into
# fuzz/corpus/<target>/ as a regression input.
#
# Inputs are at most 4,096 bytes, except for the targets whose readers have
# a size or count limit that only a longer input reaches (see max_len).
#
# FUZZ_JOBS=N (default 1) fuzzes each target with N processes;
# FUZZ_PARALLEL=N (default 1) runs N targets at once;
# FUZZ_BUILD_JOBS=N (default 4) limits the build.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_version=16
compiler_packages=(clang-$clang_version libclang-rt-$clang_version-dev)

targets() { sed -n 's/^tarvo_fuzz(\([a-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt; }

install_compiler() {
  local missing=()
  for p in "${compiler_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]} == 0)) && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

case "${1:-}" in
  --list) targets; exit 0 ;;
  --install) install_compiler; exit 0 ;;
esac

which="${1:-all}"
seconds="${2:-60}"
if [ "$which" = all ]; then
  mapfile -t chosen < <(targets)
else
  targets | grep -qx "$which" || { echo "no fuzz target named $which (see --list)" >&2; exit 2; }
  chosen=("$which")
fi

if [ "$(id -u)" -eq 0 ]; then bash scripts/install-deps.sh; else bash scripts/install-deps.sh --check || sudo bash scripts/install-deps.sh; fi
install_compiler

build=build/fuzz
CC=clang-$clang_version CXX=clang++-$clang_version cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARVO_FUZZ=ON -DTARVO_BUILD_TESTS=OFF -DTARVO_BUILD_SHELL=OFF >/dev/null
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-4}" --target "${chosen[@]/#/fuzz_}"

symbolizer=$(command -v llvm-symbolizer-$clang_version || command -v llvm-symbolizer || true)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1${symbolizer:+:external_symbolizer_path=$symbolizer}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

jobs="${FUZZ_JOBS:-1}"
at_once="${FUZZ_PARALLEL:-1}"

# The longest input a target is given: past the limit its reader applies.
max_len() {
  case "$1" in
    project_commands) echo 16384 ;;                     # 100 commands
    benchmarks_cache | permission_policy) echo 65536 ;; # 1,000 ranked models, 500 rules
    summary) echo 262144 ;;                             # an answer of 131,072 bytes
    program_schema | pipeline_detect) echo 600000 ;;    # a program of 524,288 bytes
    vexil_progress_line) echo 1100000 ;;                # a line of 1 MiB
    update_record) echo 70000 ;;                        # a record of 64 KiB
    model_catalog) echo 100000 ;;                       # frames of 32 KiB
    *) echo 4096 ;;
  esac
}

# One target's run; prints its line of the table and fails on a finding.
run_target() {
  local t="$1"
  local work="$build/work/$t" findings="$build/findings/$t" log="$build/logs/$t.log"
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  local before found execs
  before=$(find "$findings" -type f | wc -l)
  local parallel=()
  ((jobs > 1)) && parallel=(-fork="$jobs")
  "$build/fuzz/fuzz_$t" "$work" "fuzz/corpus/$t" "${parallel[@]}" -max_total_time="$seconds" -max_len="$(max_len "$t")" \
    -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1 || true
  found=$(( $(find "$findings" -type f | wc -l) - before ))
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$execs" ] || execs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
  printf '%-24s %14s %10s  %s\n' "$t" "${execs:-?}" "$found" "$log"
  ((found == 0))
}

failed=0
printf '%-24s %14s %10s  %s\n' target executions findings log
running=0
for t in "${chosen[@]}"; do
  if ((running >= at_once)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
