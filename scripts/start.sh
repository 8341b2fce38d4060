#!/usr/bin/env bash
# Installs what the application needs, builds it optimised and starts it.
#
#   bash scripts/start.sh
#
# As root (a container, a CI box, a fresh machine without sudo) it installs
# the packages and goes on: the window runs as root, and says so once. As a
# user it asks for sudo only when a package is missing. Started through sudo,
# everything after the packages runs as $SUDO_USER.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
if [ "$(id -u)" -eq 0 ]; then
  user="${SUDO_USER:-}"
  if [ -n "$user" ] && [ "$user" != root ]; then
    uid=$(id -u "$user")
    home=$(getent passwd "$user" | cut -d: -f6)
    # What an earlier run as root left in the tree becomes the user's.
    for path in build/release frontend/node_modules; do
      if [ -e "$path" ]; then chown -R "$user": "$path"; fi
    done
    runtime="/run/user/$uid"
    exec runuser -u "$user" -- env HOME="$home" USER="$user" LOGNAME="$user" \
      XDG_RUNTIME_DIR="$runtime" DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus" \
      bash scripts/start.sh "$@"
  fi
  echo "start.sh: rodando como root; a janela do Tarvo também abre como root." >&2
fi
# The build installs the front end's npm packages and builds it, and installs the
# code-map engine's vendor packages (`npm ci` in resources/vexil-vendor) (CMake).
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_TESTS=OFF -DTARVO_TEST_HOOKS=OFF
cmake --build build/release
exec ./build/release/tarvo "$@"
