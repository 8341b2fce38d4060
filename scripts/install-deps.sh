#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Tarvo
# need; does nothing when everything is present. As root it installs them
# itself; as another user it asks for sudo, and only when a package is
# missing (a container or CI box runs as root and often has no sudo).
#   --check        only tell: exit 1 when a package is missing, install nothing
#   --only build   only what building needs
#   --only tests   only what running the tests adds (scripts/test.sh installs
#                  these while the build runs)
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config ccache git lld
  nlohmann-json3-dev libssl-dev uuid-dev libicu-dev libsqlite3-dev
  libcurl4-openssl-dev libtomlplusplus-dev libbrotli-dev zlib1g-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev libx11-dev
  nodejs npm python3
)
test_packages=(
  xvfb xauth x11-utils imagemagick dbus-x11
  # The window's end-to-end tests: WebKitWebDriver drives the real window,
  # xdotool clicks it like a person.
  webkit2gtk-driver xdotool
  # The code map's page tests drive Debian's headless Chromium.
  chromium
  # The openssl command makes the certificate of the tests' local HTTPS server.
  openssl
  # The window's tests and benchmark write catalogs with the sqlite3 tool.
  sqlite3
)

check=0
packages=("${build_packages[@]}" "${test_packages[@]}")
while (($#)); do
  case "$1" in
    --check) check=1 ;;
    --only)
      case "${2:-}" in
        build) packages=("${build_packages[@]}") ;;
        tests) packages=("${test_packages[@]}") ;;
        *) echo "install-deps.sh: --only build ou --only tests, não \"${2:-}\"" >&2; exit 2 ;;
      esac
      shift ;;
    *) echo "install-deps.sh: opção desconhecida: $1" >&2; exit 2 ;;
  esac
  shift
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from outside Debian's packages (a newer node with its own npm).
if command -v node >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))
if ((check)); then
  ((${#missing[@]} == 0))
  exit
fi
((${#missing[@]})) || exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps.sh: faltam pacotes (${missing[*]}) e não há sudo para instalá-los;" >&2
    echo "                 rode o mesmo comando como root." >&2
    exit 1
  fi
  echo "install-deps.sh: faltam pacotes (${missing[*]}); o sudo pede a sua senha para instalá-los." >&2
  as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
