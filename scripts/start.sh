#!/usr/bin/env bash
# Installs what the application needs, builds it optimised and starts it.
#
# Packages are installed as root; the build and the window run as the user
# who asked. Started through sudo, everything after the packages runs as
# $SUDO_USER; the window never runs as root.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -eq 0 ]; then
  bash scripts/install-deps.sh
  user="${SUDO_USER:-}"
  if [ -z "$user" ] || [ "$user" = root ]; then
    echo "start.sh: o Tarvo não abre a janela como root; rode 'sudo bash scripts/start.sh' a partir do seu usuário" >&2
    echo "          ou 'bash scripts/start.sh' sem sudo." >&2
    exit 1
  fi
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

if ! bash scripts/install-deps.sh --check; then
  sudo bash scripts/install-deps.sh
fi
# The build installs the front end's npm packages and builds it (CMake).
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_TESTS=OFF
cmake --build build/release
exec ./build/release/tarvo "$@"
