#!/bin/sh
# Runs a command on a private Xvfb display (1920x1080, 24-bit) with SDL's X11
# video driver, then stops the server. Exit status 77 (a skip) when Xvfb is not
# installed. The display number is chosen by the server itself (-displayfd),
# so tests running side by side never share one. -noreset: the server would
# otherwise reset whenever its last client leaves, and refuse a program that
# reconnects at that moment (each launcher run starts SDL afresh).
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "Xvfb is not installed: skipped"
  exit 77
fi
fd_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fd_file" 2>/dev/null &
server=$!
tries=0
while [ ! -s "$fd_file" ] && [ $tries -lt 300 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
display=$(head -n 1 "$fd_file")
rm -f "$fd_file"
if [ -z "$display" ]; then
  kill "$server" 2>/dev/null
  echo "Xvfb did not start"
  exit 1
fi
# The private display has no D-Bus session: without an address D-Bus would try
# to start one for it (and keep memory the leak checker reports).
DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent/session-bus}
DISPLAY=":$display"
SDL_VIDEO_DRIVER=x11
export DBUS_SESSION_BUS_ADDRESS DISPLAY SDL_VIDEO_DRIVER
log=$(mktemp)
run_once() {
  { "$@"; echo $? >"$log.status"; } 2>&1 | tee "$log"
  status=$(cat "$log.status")
}
run_once "$@"
# The leak checker's own tracer can crash while it stops the program's many
# GL driver threads at exit, on a loaded machine; that says nothing of the
# program, so such a run is made once more. Any other failure stands.
if [ "$status" -ne 0 ] && grep -q "Tracer caught signal" "$log"; then
  echo "leak checker's tracer crashed at exit: running once more"
  run_once "$@"
fi
rm -f "$log" "$log.status"
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
