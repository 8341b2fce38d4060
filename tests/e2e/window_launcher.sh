#!/bin/sh
# The window as WebKitWebDriver starts it: `window_launcher.sh <tarvo> <args>`.
# WebKitWebDriver never says how the program it started ended, and a window
# that ends during a test only leaves "invalid session id" behind; this says
# it on stderr, which the driver's output keeps for the failure's message.
# The driver ends the program it started (us) when a session closes: the
# window goes with us, as it would have gone itself.
setpriv --pdeathsig KILL -- "$@" &
window=$!
# A signal that would end us goes to the window instead, and we wait on.
trap 'kill -TERM "$window" 2>/dev/null' TERM INT HUP
while :; do
  wait "$window"
  status=$?
  kill -0 "$window" 2>/dev/null || break
done
if [ "$status" -gt 128 ]; then
  echo "the window ended by signal $((status - 128)) ($(kill -l "$((status - 128))" 2>/dev/null))" >&2
else
  echo "the window ended with status $status" >&2
fi
exit "$status"
