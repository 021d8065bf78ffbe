#!/usr/bin/env bash
# Runs the window test program on X11 and then under a headless Wayland compositor of its own (weston,
# drawing with pixman, with a private runtime folder), on Qt's Wayland plugin:
#   wayland_test.sh TEST_PROGRAM
# The X11 run (a virtual X server, Xvfb) leaves a picture of the window as the X server shows it; the
# Wayland run compares the compositor's picture of its screen (weston-screenshooter) with it.
# Skipped (exit 77, with a note) where weston, Qt's Wayland plugin or Xvfb is not installed.
set -euo pipefail
test_program=$1
if ! command -v weston >/dev/null; then
    echo "skipped: weston is not installed (apt-get install weston)"
    exit 77
fi
if ! ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1; then
    echo "skipped: Qt's Wayland plugin is not installed (apt-get install qt6-wayland)"
    exit 77
fi
if ! command -v Xvfb >/dev/null; then
    echo "skipped: Xvfb is not installed (apt-get install xvfb)"
    exit 77
fi
runtime=$(mktemp -d)
chmod 700 "$runtime"
weston_pid=
xvfb_pid=
cleanup() {
    [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$runtime"
}
trap cleanup EXIT
# Under AddressSanitizer no leak check here: Qt's Wayland plugin and what it loads are unloaded before
# the check, which then reports their objects at addresses it cannot name, so no suppression can match
# them. The same test runs offscreen (gui_window_system_test) with the leak check.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
fi

# X11: the server writes its display number once it takes clients.
exec {display_fd}<> <(:)
# On a display number of its own, picked at random: the first free one may be another test's, in a network
# namespace where this server does not see its socket.
# -noreset: a server that resets when its last client leaves turns away one that comes meanwhile.
Xvfb ":$(((RANDOM << 15 | RANDOM) % 50000 + 100))" -displayfd "$display_fd" -nolisten tcp -noreset -screen 0 1280x1024x24 \
    >"$runtime/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 -u "$display_fd" display || { echo "Xvfb did not start:" >&2; cat "$runtime/xvfb.log" >&2; exit 1; }
env -u WAYLAND_DISPLAY DISPLAY=":$display" XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb \
    TV_EXPECT_PLATFORM=xcb TV_WINDOW_PICTURE="$runtime/x11.png" "$test_program"
kill "$xvfb_pid"
xvfb_pid=

# Wayland: one colour behind the window and no panel, so that the window stands out in the picture;
# --debug lets the screenshooter client take it.
cat >"$runtime/weston.ini" <<INI
[shell]
background-color=0xff204060
panel-position=none
INI
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --use-pixman --debug --config="$runtime/weston.ini" \
    --socket=wayland-tv --idle-time=0 --width=1280 --height=1024 >"$runtime/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 1 100); do
    [ -S "$runtime/wayland-tv" ] && break
    sleep 0.1
done
if [ ! -S "$runtime/wayland-tv" ]; then
    echo "weston did not start:" >&2
    cat "$runtime/weston.log" >&2
    exit 1
fi
env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-tv QT_QPA_PLATFORM=wayland \
    TV_EXPECT_PLATFORM=wayland TV_X11_PICTURE="$runtime/x11.png" TV_BACKGROUND=204060 "$test_program"
