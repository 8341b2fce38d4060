#!/usr/bin/env bash
# Installs what the tests need, builds with sanitizers and runs every test
# (the front end's npm packages and its build, and the code-map engine's vendor
# packages from resources/vexil-vendor by `npm ci`, come with the CMake build).
set -euo pipefail
cd "$(dirname "$0")/.."
# Each step's time, for the CI log and scripts/cold-ci.sh.
step_start=$SECONDS
took() { echo "test.sh: $1 took $(((SECONDS - step_start) / 60)) min $(((SECONDS - step_start) % 60)) s"; step_start=$SECONDS; }
bash scripts/install-deps.sh --only build
took "install-deps (build)"
# What only the tests use (an X server, the browsers, WebKitWebDriver)
# installs while the build runs, where that asks no password; the tests wait
# for it.
mkdir -p build/test
test_deps=
# Never left running on a failed build: an apt cut short leaves dpkg to mend.
trap '[ -z "$test_deps" ] || wait "$test_deps" 2>/dev/null || true' EXIT
if [ "$(id -u)" = 0 ] || bash scripts/install-deps.sh --only tests --check || sudo -n true 2>/dev/null; then
  bash scripts/install-deps.sh --only tests > build/test/install-deps-tests.log 2>&1 &
  test_deps=$!
else
  bash scripts/install-deps.sh --only tests
fi
# ccache keys on paths relative to this checkout and not on the build folder,
# so a build of the same sources anywhere on this machine (a developer's
# build/test, an earlier clone) serves this one; the precompiled headers need
# the pch_defines and time_macros sloppiness.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

# One tree, with the sanitizers: the tests that start tarvo-invoke start this
# tree's own, so the whole product runs checked (the suite takes about 6%
# longer than with an unsanitized one, which cost a second compile of src/).
# Its configuration mostly waits (compiler probes, pkg-config), so it runs
# while the page tests' packages download; its output follows.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVO_SANITIZE=ON -DTARVO_WERROR=ON -DTARVO_BUILD_TESTS=ON \
  -DTARVO_TEST_HOOKS=ON > build/test/configure.log 2>&1 &
configure=$!
# The managed browser's page tests: Node.js 22 pinned by the lock file in
# tests/managed_browser, and an unprivileged user to run chromium as (it
# refuses to run as root without --no-sandbox, a switch the host never adds).
fetched=0
(cd tests/managed_browser && npm ci --no-audit --no-fund) || fetched=$?
configured=0
wait "$configure" || configured=$?
cat build/test/configure.log
((fetched == 0)) || exit "$fetched"
((configured == 0)) || exit "$configured"
if [ "$(id -u)" = 0 ] && ! id tarvo-test >/dev/null 2>&1; then
  useradd --system --user-group --no-create-home --shell /usr/sbin/nologin tarvo-test
fi
took "the page tests' npm ci and configure"
cmake --build build/test
took "build/test"
if [ -n "$test_deps" ]; then
  installed=0
  wait "$test_deps" || installed=$?
  cat build/test/install-deps-tests.log
  ((installed == 0)) || exit "$installed"
  took "install-deps (tests), after the build"
fi
# Two more tests than processors, as ninja runs two more jobs: many tests
# spend most of their time waiting (on a deadline, a child, a window's paint),
# and on two processors that waiting left a quarter of the run idle.
jobs=$(($(nproc) + 2))
status=0
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 300 || status=$?
took "ctest"
exit "$status"
