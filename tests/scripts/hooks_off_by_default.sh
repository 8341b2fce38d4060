#!/usr/bin/env bash
# A build configured the ordinary way honours no test hook: a plain
# configure (tests on by default) and a Release one leave TARVO_TEST_HOOKS
# off and compile no source with it, and the start script's own build says
# so in as many words.
# Usage: hooks_off_by_default.sh <source folder> <scratch folder>
set -euo pipefail
source=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT
failed=0
check() {
  local name=$1
  shift
  local build="$scratch/$name"
  local before=$failed
  failed=0
  if ! cmake -S "$source" -B "$build" -G Ninja "$@" >"$scratch/$name.log" 2>&1; then
    echo "FAIL $name: the configure failed"
    cat "$scratch/$name.log"
    failed=1
    return
  fi
  if ! grep -qx 'TARVO_TEST_HOOKS:BOOL=OFF' "$build/CMakeCache.txt"; then
    echo "FAIL $name: TARVO_TEST_HOOKS is not OFF"
    failed=1
  fi
  if grep -q 'TARVO_TEST_HOOKS=1' "$build/build.ninja"; then
    echo "FAIL $name: a source is compiled with the hooks"
    failed=1
  fi
  if [ -e "$build/CTestTestfile.cmake" ] && grep -q '^add_test\|^subdirs' "$build/CTestTestfile.cmake"; then
    echo "FAIL $name: the test suites are built without their hooks"
    failed=1
  fi
  [ "$failed" = 0 ] && echo "ok $name"
  [ "$before" = 0 ] || failed=1
}
check plain
check release -DCMAKE_BUILD_TYPE=Release
if ! grep -q '^cmake -S \. -B build/release .*-DTARVO_TEST_HOOKS=OFF' "$source/scripts/start.sh"; then
  echo "FAIL start.sh: its build does not turn the hooks off"
  failed=1
fi
exit $failed
