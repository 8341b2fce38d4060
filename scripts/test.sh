#!/usr/bin/env bash
# Installs what the tests need, builds with sanitizers and runs every test
# (the front end's npm packages and its build, and the code-map engine's vendor
# packages from resources/vexil-vendor by `npm ci`, come with the CMake build).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVO_SANITIZE=ON -DTARVO_WERROR=ON -DTARVO_BUILD_TESTS=ON
cmake --build build/test
jobs=$(nproc)
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 300
