#!/usr/bin/env bash
# Installs what the tests need, builds with sanitizers and runs every test
# (the front end's npm packages and its build, and the code-map engine's vendor
# packages from resources/vexil-vendor by `npm ci`, come with the CMake build).
set -euo pipefail
cd "$(dirname "$0")/.."
# Each step's time, for the CI log and scripts/cold-ci.sh.
step_start=$SECONDS
took() { echo "test.sh: $1 took $(((SECONDS - step_start) / 60)) min $(((SECONDS - step_start) % 60)) s"; step_start=$SECONDS; }
bash scripts/install-deps.sh
took "install-deps"
# The managed browser's page tests: Node.js 22 pinned by the lock file in
# tests/managed_browser, and an unprivileged user to run chromium as (it
# refuses to run as root without --no-sandbox, a switch the host never adds).
(cd tests/managed_browser && npm ci --no-audit --no-fund)
if [ "$(id -u)" = 0 ] && ! id tarvo-test >/dev/null 2>&1; then
  useradd --system --user-group --no-create-home --shell /usr/sbin/nologin tarvo-test
fi
took "the page tests' npm ci"

# ccache keys on paths relative to this checkout and not on the build folder,
# so a build of the same sources anywhere on this machine (a developer's
# build/test, an earlier clone) serves this one; the precompiled headers need
# the pch_defines and time_macros sloppiness.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

# The tests that start tarvo-invoke many times take one built without the
# sanitizers (several times faster to start and to run); only it is built
# there, and without debug information (nothing symbolizes its stacks).
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVO_WERROR=ON -DTARVO_BUILD_TESTS=OFF \
  -DTARVO_TEST_HOOKS=ON -DTARVO_BUILD_SHELL=OFF -DTARVO_DEBUG_INFO=none

# The sanitizer tree's configuration mostly waits (compiler probes,
# pkg-config), so it runs while build/plain compiles; its output follows.
mkdir -p build/test
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVO_SANITIZE=ON -DTARVO_WERROR=ON -DTARVO_BUILD_TESTS=ON \
  -DTARVO_TEST_HOOKS=ON \
  -DTARVO_TEST_INVOKE="$PWD/build/plain/tools/tarvo-invoke" > build/test/configure.log 2>&1 &
configure=$!
plain=0
cmake --build build/plain --target tarvo-invoke || plain=$?
configured=0
wait "$configure" || configured=$?
cat build/test/configure.log
((plain == 0)) || exit "$plain"
((configured == 0)) || exit "$configured"
took "build/plain"
cmake --build build/test
took "build/test"
# Two more tests than processors, as ninja runs two more jobs: many tests
# spend most of their time waiting (on a deadline, a child, a window's paint),
# and on two processors that waiting left a quarter of the run idle.
jobs=$(($(nproc) + 2))
status=0
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 300 || status=$?
took "ctest"
exit "$status"
