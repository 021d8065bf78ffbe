#!/usr/bin/env bash
# Runs a test program on a virtual X display of its own (Xvfb, no window manager), with Qt on X11:
#   x11_test.sh PROGRAM [ARGUMENTS...]
# Ends with 77 (skipped) where Xvfb is not installed.
set -u
command -v Xvfb >/dev/null || { echo "SKIPPED: Xvfb is not installed"; exit 77; }
work=$(mktemp -d)
exec 3>"$work/display"
# A display number of its own (in a /tmp of its own, nothing else holds one): the keymap X compiles
# goes to a file named by it in a folder every X server shares.
# -noreset: a server that resets when its last client leaves turns away one that comes meanwhile.
Xvfb ":$(((RANDOM << 15 | RANDOM) % 50000 + 100))" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
end=$((SECONDS + 30))
until [ -s "$work/display" ]; do
    if ((SECONDS >= end)) || ! kill -0 "$xvfb" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done
DISPLAY=":$(head -1 "$work/display")" QT_QPA_PLATFORM=xcb "$@"
