#!/usr/bin/env bash
# Runs the window test program under a headless Wayland compositor of its own (weston, with a private
# runtime folder), on Qt's Wayland plugin:  wayland_test.sh TEST_PROGRAM
# Skipped (exit 77, with a note) where weston or Qt's Wayland plugin is not installed.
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
runtime=$(mktemp -d)
chmod 700 "$runtime"
weston_pid=
cleanup() {
    [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$runtime"
}
trap cleanup EXIT
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket=wayland-tv --idle-time=0 \
    --width=1280 --height=1024 >"$runtime/weston.log" 2>&1 &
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
# Under AddressSanitizer no leak check here: Qt's Wayland plugin and what it loads are unloaded before
# the check, which then reports their objects at addresses it cannot name, so no suppression can match
# them. The same test runs offscreen (gui_window_system_test) with the leak check.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
fi
env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-tv QT_QPA_PLATFORM=wayland \
    TV_EXPECT_PLATFORM=wayland "$test_program"
