#!/usr/bin/env bash
# Times what CI does on a fresh Debian 12 machine: a clean clone of HEAD and
# `.ci/run` inside a Debian 12 root of its own (debootstrap), on the
# processors named, so that the package install, the cold compiler and npm
# caches and the build and tests all count. Run as root.
#
#   scripts/fresh-ci.sh [--cpus 0,1] [--base /srv/tarvo-fresh-base] [--dir /srv/tarvo-fresh]
#
# The base root is made once (debootstrap, then what a new machine of this
# kind comes with: the compiler, CMake, GoogleTest and the other development
# tools, and this machine's Node.js and npm, which do not come from Debian)
# and copied for every run. It also gets this machine's certificate
# authorities and npm settings, so that it reaches the registries as this
# machine does. The whole output lands in <dir>.log, the step times in
# <dir>.times. The managed browser's page test fails in such a root: the
# kernel refuses user namespaces to a chrooted process, so chromium finds no
# sandbox to start in.
set -euo pipefail
cpus=0,1 base=/srv/tarvo-fresh-base dir=/srv/tarvo-fresh
while (($#)); do
  case $1 in
    --cpus) cpus=$2; shift 2 ;;
    --base) base=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    *) echo "fresh-ci.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" = 0 ] || { echo "fresh-ci.sh: run as root (debootstrap, chroot)" >&2; exit 2; }
src=$(cd "$(dirname "$0")/.." && pwd)

mounted=()
unmount() { local m; for m in "${mounted[@]}"; do umount -R -l "$m" 2>/dev/null || true; done; mounted=(); }
trap unmount EXIT
# in_root ROOT COMMAND...: runs a command in the root, with /proc, /sys, /dev
# and a /dev/shm of its own, the environment emptied.
in_root() {
  local root=$1; shift
  mkdir -p "$root/proc" "$root/sys" "$root/dev"
  mount -t proc proc "$root/proc" && mounted+=("$root/proc")
  mount --rbind /sys "$root/sys" && mounted+=("$root/sys")
  mount --rbind /dev "$root/dev" && mounted+=("$root/dev")
  mount -t tmpfs shm "$root/dev/shm" && mounted=("$root/dev/shm" "${mounted[@]}")
  local status=0
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt "$@" || status=$?
  unmount
  return "$status"
}

if [ ! -x "$base/usr/bin/g++" ]; then
  command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap
  rm -rf "$base"
  debootstrap bookworm "$base" http://deb.debian.org/debian
  cp /etc/apt/sources.list.d/*.sources "$base/etc/apt/sources.list.d/" 2>/dev/null && rm -f "$base/etc/apt/sources.list" || true
  mkdir -p "$base/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/* "$base/usr/local/share/ca-certificates/" 2>/dev/null || true
  for f in /root/.npmrc /etc/npmrc /usr/etc/npmrc; do
    [ -f "$f" ] && mkdir -p "$base$(dirname "$f")" && cp "$f" "$base$f"
  done
  cp /etc/resolv.conf "$base/etc/resolv.conf"
  in_root "$base" bash -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    g++ cmake make git googletest libgtest-dev libgmock-dev libbenchmark-dev clang-format clang-tidy cppcheck \
    clangd bear gdb valgrind heaptrack python3 ca-certificates curl > /dev/null && update-ca-certificates > /dev/null'
  # This machine's Node.js and its npm, as a new machine has them.
  node_dir=$(dirname "$(dirname "$(readlink -f "$(command -v node)")")")
  cp -a "$(readlink -f "$(command -v node)")" "$base/usr/bin/node"
  if [ -d "$node_dir/lib/node_modules/npm" ]; then
    mkdir -p "$base/usr/lib/node_modules"
    cp -a "$node_dir/lib/node_modules/npm" "$base/usr/lib/node_modules/"
    ln -sf ../lib/node_modules/npm/bin/npm-cli.js "$base/usr/bin/npm"
    ln -sf ../lib/node_modules/npm/bin/npx-cli.js "$base/usr/bin/npx"
  fi
fi

rm -rf "$dir"
cp -a "$base" "$dir"
# Not below /root: the page tests run chromium as an unprivileged user,
# who must read the checkout.
git clone -q "$src" "$dir/work/tarvo"
start=$SECONDS
status=0
taskset -c "$cpus" bash -c "$(declare -f in_root unmount); mounted=(); in_root '$dir' bash -c 'cd /work/tarvo && bash .ci/run'" \
  > "$dir.log" 2>&1 || status=$?
{
  grep '^test.sh: ' "$dir.log" || true
  echo "total: $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s (exit $status)"
} | tee "$dir.times"
