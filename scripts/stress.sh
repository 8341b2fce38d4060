#!/usr/bin/env bash
# Runs the built tests again and again on a machine kept busy, to find the
# tests that pass or fail by chance. Not part of CI: a stress run takes hours.
#
#   scripts/stress.sh                       every test: the non-window ones
#                                           20 times, the window suites 5 times
#   scripts/stress.sh --repeat 5 -R '^(vund|background)_'
#   scripts/stress.sh --window-only --window-repeat 3 -R 'e2e_(goal|manager)'
#
# While the tests run, --hogs busy loops (default: one per core) keep every
# core loaded. The scheduler shares the processors between sessions first
# (autogroups) and only then between the processes of a session: the loops
# run in this script's session while the non-window tests run, since those
# run in it too, and each in a session of its own while the window suites
# run, since the window, its driver and its X server run in sessions of
# their own. The non-window tests run as one `ctest --repeat until-fail:N`
# (a test stops repeating at its first failure); the window suites (label
# e2e) run --window-repeat rounds of one pass each, so a suite can fail in
# several rounds. At the end each test that failed is printed with how often
# it ran and failed; the exit status is 1 when any did. The whole ctest
# output lands in <build>/stress/, and the window suites' pictures of a
# failed round in <build>/stress/e2e-round-<n>/.
#
# Options:
#   --build DIR          the build to test (default build/test)
#   --repeat N           runs of each non-window test (default 20)
#   --window-repeat N    rounds of the window suites (default 5)
#   -R, --regex RE       only tests whose name matches RE
#   -E, --exclude RE     leave out tests whose name matches RE
#   -L, --label RE       only tests with a label matching RE
#   --no-window          leave out the window suites
#   --window-only        only the window suites
#   --hogs N             busy loops while the tests run (default: cores; 0: none)
#   -j, --jobs N         tests at once (default: cores)
#   --timeout S          per test, where the test sets none (default 300)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/test
repeat=20
window_repeat=5
regex=""
exclude=""
label=""
unit=1
window=1
hogs=$(nproc)
jobs=$(nproc)
timeout=300

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
while (($#)); do
  case "$1" in
    --build) build=$2; shift ;;
    --repeat) repeat=$2; shift ;;
    --window-repeat) window_repeat=$2; shift ;;
    -R|--regex) regex=$2; shift ;;
    -E|--exclude) exclude=$2; shift ;;
    -L|--label) label=$2; shift ;;
    --no-window) window=0 ;;
    --window-only) unit=0 ;;
    --hogs) hogs=$2; shift ;;
    -j|--jobs) jobs=$2; shift ;;
    --timeout) timeout=$2; shift ;;
    -h|--help) usage ;;
    *) echo "stress.sh: unknown option $1" >&2; usage ;;
  esac
  shift
done
[ -f "$build/CTestTestfile.cmake" ] || { echo "stress.sh: no tests built in $build" >&2; exit 2; }
out="$build/stress"
rm -rf "$out"
mkdir -p "$out"

# The busy loops end with this script, however it ends.
hog_pids=()
stop_hogs() {
  local pid
  for pid in "${hog_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${hog_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  hog_pids=()
}
trap stop_hogs EXIT
trap 'exit 130' INT TERM
start_hogs() { # [setsid]
  local i
  for ((i = 0; i < hogs; i++)); do
    "$@" bash -c 'while :; do :; done' &
    hog_pids+=("$!")
  done
}

selection=()
[ -n "$regex" ] && selection+=(-R "$regex")
[ -n "$exclude" ] && selection+=(-E "$exclude")
[ -n "$label" ] && selection+=(-L "$label")

# One ctest run; its output goes to the terminal and to the log named.
run_ctest() { # log ctest-arguments...
  local log=$1
  shift
  ctest --test-dir "$build" --output-on-failure --timeout "$timeout" -j "$jobs" "${selection[@]}" "$@" 2>&1 |
    tee "$log" || true
}

if ((unit)); then
  echo "== non-window tests, each up to $repeat times, $hogs busy loops"
  start_hogs
  run_ctest "$out/tests.log" -LE '^e2e$' --repeat "until-fail:$repeat"
  stop_hogs
fi
if ((window)); then
  # A background job is no process group leader, so setsid runs the loop
  # itself (the pid kept is the loop's).
  start_hogs setsid
  for ((round = 1; round <= window_repeat; round++)); do
    echo "== window suites, round $round of $window_repeat, $hogs busy loops"
    run_ctest "$out/e2e-round-$round.log" -L '^e2e$'
    if grep -q '^The following tests FAILED' "$out/e2e-round-$round.log" && [ -d "$build/e2e" ]; then
      cp -r "$build/e2e" "$out/e2e-round-$round"
    fi
  done
fi
stop_hogs

# Every line ctest prints for an ended run: "Test #12: name ....   Passed".
summary=$(cat "$out"/*.log | awk '
  /^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: / {
    name = $0; sub(/^[^:]*: /, "", name); sub(/ .*/, "", name)
    runs[name]++
    if ($0 !~ /  Passed / && $0 !~ /Skipped|Not Run \(Disabled\)/) failed[name]++
  }
  END { for (name in failed) printf "%-50s failed %d of %d runs\n", name, failed[name], runs[name] }' | sort)
echo
if [ -z "$summary" ]; then
  echo "stress: no test failed (logs in $out)"
  exit 0
fi
echo "stress: tests that failed (logs in $out):"
echo "$summary"
exit 1
