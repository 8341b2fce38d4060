#!/usr/bin/env bash
# Installs what the application needs, builds it optimised and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ -f frontend/package.json ]; then (cd frontend && npm ci --no-audit --no-fund && npm run build); fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_TESTS=OFF
cmake --build build/release
exec ./build/release/tarvo "$@"
