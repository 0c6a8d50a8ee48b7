#!/usr/bin/env bash
# Runs a window test program on a virtual X display managed by metacity:
# a real window manager places a window some time after the program showed
# it, which offscreen windows never do.
# Usage: with_window_manager.sh PROGRAM [ARGUMENTS...]
set -euo pipefail

inner='
metacity --sm-disable --no-composite >/dev/null 2>&1 &
wm=$!
trap "kill $wm 2>/dev/null; wait $wm 2>/dev/null || true" EXIT
# The manager is ready once it names its check window on the root.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.05
done
QT_QPA_PLATFORM=xcb "$@"
'
exec xvfb-run -a -s '-screen 0 1600x1000x24' bash -c "$inner" with_window_manager "$@"
