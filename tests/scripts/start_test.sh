#!/usr/bin/env bash
# What `bash scripts/start.sh` does on a fresh machine, as root and as a
# user, with packages present or missing: the scripts run in a copy of the
# tree whose id, sudo, apt-get, dpkg-query, runuser, cmake and tarvo are
# fakes that write what they were asked into a log.
#   start_test.sh <the repository's scripts folder>
set -euo pipefail
scripts=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

tree="$work/tree"
fakes="$work/fakes"
tools="$work/tools"
mkdir -p "$tree/scripts" "$tree/build/release" "$fakes" "$tools"
cp "$scripts/start.sh" "$scripts/install-deps.sh" "$tree/scripts/"

fake() { # name body
  printf '#!/bin/bash\n%s\n' "$2" > "$fakes/$1"
  chmod +x "$fakes/$1"
}
# `id -u` answers FAKE_UID; `id -u NAME` answers 1000.
fake id 'if [ "$1" = -u ] && [ -z "${2:-}" ]; then echo "$FAKE_UID"; else echo 1000; fi'
fake dpkg-query 'case " $FAKE_MISSING " in *" ${@: -1} "*) exit 1;; esac; printf "install ok installed"'
fake apt-get 'echo "apt-get $* uid=$FAKE_UID" >> "$LOG"'
fake sudo 'echo "sudo $*" >> "$LOG"; FAKE_UID=0 exec "$@"'
fake runuser 'echo "runuser $*" >> "$LOG"'
fake getent 'echo "alice:x:1000:1000::/home/alice:/bin/bash"'
fake chown 'echo "chown $*" >> "$LOG"'
fake cmake 'echo "cmake $* uid=$FAKE_UID" >> "$LOG"'
fake node 'exit 0'
printf '#!/bin/bash\necho "tarvo $* uid=$FAKE_UID" >> "$LOG"\n' > "$tree/build/release/tarvo"
chmod +x "$tree/build/release/tarvo"
# Only these real tools: a sudo installed on this machine must not be found.
for tool in bash env dirname grep printf cut cat; do ln -s "$(command -v "$tool")" "$tools/$tool"; done

# run NAME UID MISSING [SUDO_USER] [no-sudo]: runs start.sh, leaves its log,
# standard error and exit status in $work/NAME.*
run() {
  local name=$1 uid=$2 missing=$3 sudo_user=${4:-} path="$fakes:$tools"
  if [ "${5:-}" = no-sudo ]; then
    mkdir -p "$work/$name.fakes"
    cp -a "$fakes/." "$work/$name.fakes/"
    rm "$work/$name.fakes/sudo"
    path="$work/$name.fakes:$tools"
  fi
  : > "$work/$name.log"
  set +e
  env -i PATH="$path" LOG="$work/$name.log" FAKE_UID="$uid" FAKE_MISSING="$missing" \
    ${sudo_user:+SUDO_USER=$sudo_user} bash "$tree/scripts/start.sh" --flag 2> "$work/$name.err"
  echo $? > "$work/$name.status"
  set -e
}

expect() { # NAME what-grep-finds-in-the-log-or-err ... ; "!pattern" must be absent
  local name=$1; shift
  for pattern in "$@"; do
    local negate=0 file="$work/$name.log"
    if [ "${pattern:0:1}" = "!" ]; then negate=1; pattern=${pattern:1}; fi
    if [ "${pattern:0:4}" = "err:" ]; then file="$work/$name.err"; pattern=${pattern:4}; fi
    if grep -qF -- "$pattern" "$file"; then found=1; else found=0; fi
    if [ $found -eq $negate ]; then
      echo "FAIL $name: $([ $negate = 1 ] && echo 'unexpected' || echo 'missing') '$pattern'" >&2
      echo "--- log"; cat "$work/$name.log"; echo "--- stderr"; cat "$work/$name.err"
      failures=$((failures + 1))
    fi
  done
}

status() { # NAME expected-exit-status
  if [ "$(cat "$work/$1.status")" != "$2" ]; then
    echo "FAIL $1: exit status $(cat "$work/$1.status"), expected $2" >&2
    cat "$work/$1.err"
    failures=$((failures + 1))
  fi
}

# Root without sudo, packages missing: installs them itself, builds and opens
# the window as root, saying so once.
run root-missing 0 "cmake xvfb"
status root-missing 0
expect root-missing "apt-get install -y --no-install-recommends cmake xvfb uid=0" "!sudo" \
  "cmake --build build/release uid=0" "tarvo --flag uid=0" "err:a janela do Tarvo também abre como root"
[ "$(grep -c 'como root' "$work/root-missing.err")" = 1 ] || { echo "FAIL root-missing: the notice is not one line" >&2; failures=$((failures + 1)); }

# Root with everything present: nothing installed, the window opens.
run root-complete 0 ""
status root-complete 0
expect root-complete "!apt-get" "tarvo --flag uid=0" "err:como root"

# A user with everything present: no sudo, no notice.
run user-complete 1000 ""
status user-complete 0
expect user-complete "!sudo" "!apt-get" "tarvo --flag uid=1000" "!err:como root"

# A user with a package missing: sudo installs it; the build and the window
# stay the user's.
run user-missing 1000 "xdotool"
status user-missing 0
expect user-missing "sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends xdotool" \
  "apt-get install -y --no-install-recommends xdotool uid=0" "cmake --build build/release uid=1000" "tarvo --flag uid=1000" "!err:como root"

# A user with a package missing and no sudo: stops before building and says why.
run user-no-sudo 1000 "xdotool" "" no-sudo
status user-no-sudo 1
expect user-no-sudo "!apt-get" "!cmake" "!tarvo" "err:não há sudo" "err:como root"

# Through sudo from a user: packages as root, then the rest as that user.
run through-sudo 0 "" alice
status through-sudo 0
expect through-sudo "runuser -u alice -- env HOME=/home/alice" "!tarvo" "!cmake" "!err:abre como root"

# install-deps.sh --only: the build's packages apart from those only the
# tests use, which scripts/test.sh installs while the build runs.
deps() { # NAME MISSING ARGS...: install-deps.sh as root
  local name=$1 missing=$2; shift 2
  : > "$work/$name.log"
  set +e
  env -i PATH="$fakes:$tools" LOG="$work/$name.log" FAKE_UID=0 FAKE_MISSING="$missing" \
    bash "$tree/scripts/install-deps.sh" "$@" 2> "$work/$name.err"
  echo $? > "$work/$name.status"
  set -e
}
deps only-build "cmake xvfb chromium" --only build
status only-build 0
expect only-build "apt-get install -y --no-install-recommends cmake uid=0"
deps only-tests "cmake xvfb chromium" --only tests
status only-tests 0
expect only-tests "apt-get install -y --no-install-recommends xvfb chromium uid=0"
deps all-of-them "cmake xvfb chromium"
status all-of-them 0
expect all-of-them "apt-get install -y --no-install-recommends cmake xvfb chromium uid=0"
deps only-tests-present "cmake" --only tests --check
status only-tests-present 0
expect only-tests-present "!apt-get"
deps only-what "" --only everything
status only-what 2
expect only-what "!apt-get" "err:--only build ou --only tests"

if [ $failures -ne 0 ]; then echo "$failures failure(s)" >&2; exit 1; fi
echo "start.sh: every case as expected"
