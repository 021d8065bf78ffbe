#!/usr/bin/env bash
# The window as a screen reader gets it over AT-SPI: the program on a virtual X display, with the
# accessibility bus of a private session bus, its tree walked through D-Bus. Run by ctest in a private
# network and session: atspi_tree_test.sh PROGRAM NOTIFICATION_LISTENER
# The program runs in Polish (pl_PL), as its users do, and describes itself in a sentence of that
# language. Then, as switch access would, a row is selected
# through the list's AT-SPI Table interface and "Pobierz!" pressed through its Action interface; the
# download fails (the private network reaches nothing), and the end must reach a screen reader as the
# event Orca speaks: object:state-changed:showing of an object of role notification, naming the failure
# and its reason.
# Not set -e: a D-Bus call that fails on a loaded machine (an object gone while the tree is walked, a
# pipeline cut short by head) must not end the script without a word. Waits are bounded by until_ok and
# every check says what failed.
set -u
program=$1
listener=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Bounded wait: runs the command until it succeeds, for at most 60 s (a loaded machine makes each of the
# many D-Bus calls of a tree walk slow, so the bound is on time, not on tries).
until_ok() {
    local end=$((SECONDS + 60))
    while ((SECONDS < end)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.2; done
    echo "timed out: $*" >&2
    tail -n 5 "$work/program.log" "$work/bus.log" "$work/notifications" >&2 2>/dev/null || true
    exit 1
}

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
until_ok test -s "$work/display"
export DISPLAY=":$(head -1 "$work/display")" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# Started here rather than by the session bus, so that it knows the display.
# A runtime folder of its own: the accessibility bus's socket goes there, apart from any other test's.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/bus.log" 2>&1 &
pids+=($!)
bus_owned() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.a11y.Bus | grep -q true
}
until_ok bus_owned
bus=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress |
    sed -E "s/^\('(.*)',\)$/\1/")

(cd "$work" && LANG=pl_PL.UTF-8 LANGUAGE= LC_ALL= exec "$program" >"$work/program.log" 2>&1) &
pids+=($!)

call() { gdbus call --address "$bus" --dest "$1" --object-path "$2" --method "${@:3}" 2>/dev/null; }
property() { call "$1" "$2" org.freedesktop.DBus.Properties.Get "$3" "$4" | sed -E "s/^\(<(.*)>,\)$/\1/"; }
children() {
    local n i
    n=$(property "$1" "$2" org.a11y.atspi.Accessible ChildCount | grep -oE '[0-9]+' | head -1)
    for ((i = 0; i < ${n:-0}; i++)); do
        call "$1" "$2" org.a11y.atspi.Accessible.GetChildAtIndex "$i" | grep -oE "'[^']+', objectpath '[^']+'" |
            sed -E "s/'([^']+)', objectpath '([^']+)'/\1 \2/"
    done
}
# One line per object: depth, role, name, bus name and path (the web page's own tree left out), walked
# in one process: a walk of a call per process per object takes longer than a loaded machine gives it.
walk() { /usr/bin/python3 "$here/atspi_walk.py" "$bus" "$1" "$2" "${3:-0}"; }
application() {
    # The registry answers with the whole list; Qt's objects are asked one child at a time.
    call org.a11y.atspi.Registry /org/a11y/atspi/accessible/root org.a11y.atspi.Accessible.GetChildren |
        grep -oE "'[^']+', objectpath '[^']+'" | sed -E "s/'([^']+)', objectpath '([^']+)'/\1 \2/" |
        while read -r app path; do
            if [ "$(property "$app" "$path" org.a11y.atspi.Accessible Name)" = "'tarvenox'" ]; then echo "$app"; fi
        done | head -1
}
registered() { [ -n "$(application)" ]; }
# The window is there once its status bar is.
window_shown() {
    local tree
    tree=$(walk "$app" /org/a11y/atspi/accessible/root 0)
    grep -q "|status bar|" <<<"$tree"
}
until_ok registered
app=$(application)
until_ok window_shown
# Walked again until a walk meets every object checked below: one that an object left half-way is not
# the tree.
tree_whole() {
    walk "$app" /org/a11y/atspi/accessible/root 0 >"$work/tree"
    grep -q "|status bar|" "$work/tree" && grep -q "|progress bar|" "$work/tree" &&
        grep -q "|tree|" "$work/tree" && grep -q "|push button|'Pobierz!'|" "$work/tree" &&
        ! grep -qE "^1\|application\|" "$work/tree"
}
until_ok tree_whole
cat "$work/tree"

failed=0
expect() { # description, then a grep pattern that some line of the tree must match
    if grep -qE "$2" "$work/tree"; then echo "ok: $1"; else echo "FAILED: $1" >&2; failed=1; fi
}
expect "the application's only window is the main window" "^1\|frame\|'Tarvenox'\|"
description=$(property "$app" /org/a11y/atspi/accessible/root org.a11y.atspi.Accessible Description)
if [ "$description" = "'Pobiera gry z portalu Velquoria.'" ]; then echo "ok: the application describes itself in a sentence"; else
    echo "FAILED: the application's description is $description" >&2
    failed=1
fi
others=$(grep -E "^1\|" "$work/tree" | grep -vE "^1\|frame\|'Tarvenox'\|" || true)
if [ -n "$others" ]; then echo "FAILED: another top-level object: $others" >&2; failed=1; fi
if grep -q "Offscreen" "$work/tree"; then echo "FAILED: an Offscreen frame" >&2; failed=1; fi
expect "the gauge is a progress bar named for people" "\|progress bar\|'Postęp pobierania'\|"
expect "the status bar, named" "\|status bar\|'Pasek stanu'\|"
expect "the catalogue, named" "\|tree\|'Katalog plików'\|"
if grep -qE "'(Gauge1|StatusBar1|down)'" "$work/tree"; then echo "FAILED: a component's name shown" >&2; failed=1; fi
expect "the first status text" "\|label\|'Gotowy'\|"
expect "the second status text" "\|label\|'Nie pobieram żadnego pliku'\|"

gauge=$(grep -E "\|progress bar\|" "$work/tree" | head -1 | cut -d'|' -f4,5)
if [ -n "$gauge" ]; then
    for p in "MinimumValue 0" "MaximumValue 100" "CurrentValue 0"; do
        set -- $p
        value=$(property "${gauge%%|*}" "${gauge#*|}" org.a11y.atspi.Value "$1" | grep -oE '[0-9.]+' | head -1)
        if [ "${value%.0}" = "$2" ]; then echo "ok: gauge $1 $2"; else echo "FAILED: gauge $1 is '$value', not $2" >&2; failed=1; fi
    done
fi

# The end of a download, spoken.
list=$(grep -E "\|tree\|" "$work/tree" | head -1 | cut -d'|' -f4,5)
button=$(grep -E "\|push button\|'Pobierz!'\|" "$work/tree" | head -1 | cut -d'|' -f4,5)
# The registry may not take the listener's registration at once: a listener that gave up is started again.
listening=
listen() {
    if [ -z "$listening" ] || ! kill -0 "$listening" 2>/dev/null; then
        "$listener" "$bus" 60 >"$work/notifications" 2>&1 &
        listening=$!
        sleep 0.5
    fi
    grep -q listening "$work/notifications"
}
until_ok listen
call "${list%%|*}" "${list#*|}" org.a11y.atspi.Table.AddRowSelection 1 >/dev/null || true
call "${button%%|*}" "${button#*|}" org.a11y.atspi.Action.DoAction 0 >/dev/null || true
if wait "$listening"; then
    shown=$(grep "^notification|" "$work/notifications" | head -1)
    echo "$shown"
    if [[ "$shown" == "notification|Pobieranie nie powiodło się! Przyczyna: "?* ]]; then
        echo "ok: the failure is shown as a notification with its reason"
    else
        echo "FAILED: the notification reads '$shown'" >&2
        failed=1
    fi
else
    echo "FAILED: no notification for the end of the download: $(cat "$work/notifications")" >&2
    tail -n 5 "$work/program.log" >&2 || true
    failed=1
fi
# The web page on the "Velquoria" tab, put away while another tab is current: a screen reader finds
# nothing of it, in particular not its document, which the web engine reports focused whenever nothing
# inside the page has the focus. Checked at the start, and after its tab was shown and put away again.
# (Process substitution rather than a pipe into grep -q, which under pipefail fails the walk it cuts off.)
press_tab() { # caption
    local tab
    tab=$(grep -m1 -E "\|page tab\|'$1'\|" <(walk "$app" /org/a11y/atspi/accessible/root 0) | cut -d'|' -f4,5)
    call "${tab%%|*}" "${tab#*|}" org.a11y.atspi.Action.DoAction 0 >/dev/null || true
}
has_web_document() { grep -qE "\|(document web|web document)\|" <(walk "$app" /org/a11y/atspi/accessible/root 0); }
no_web_document() { ! has_web_document; }
focused_objects() { # the roles of the objects in the tree that report STATE_FOCUSED
    walk "$app" /org/a11y/atspi/accessible/root 0 | while IFS='|' read -r _ role _ a p; do
        low=$(call "$a" "$p" org.a11y.atspi.Accessible.GetState | grep -oE 'uint32 [0-9]+' | head -1 | cut -d' ' -f2)
        if (((${low:-0} >> 12) & 1)); then echo "$role"; fi
    done
}
check_put_away() { # when
    if has_web_document; then
        echo "FAILED: the put-away web page is in the tree $1" >&2
        failed=1
    else
        echo "ok: the put-away web page is not in the tree $1"
    fi
    focused=$(focused_objects)
    if grep -qE "document" <<<"$focused"; then
        echo "FAILED: a document reports the focus $1: $focused" >&2
        failed=1
    else
        echo "ok: no document reports the focus $1 (focused: ${focused//$'\n'/, })"
    fi
}
check_put_away "at the start"
press_tab Velquoria
if until_ok has_web_document; then echo "ok: the web page's document is there with its tab"; else
    echo "FAILED: no web document on the Velquoria tab" >&2
    failed=1
fi
press_tab Downloader
until_ok no_web_document || true
check_put_away "after its tab was shown and put away"
exit $failed
