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
# shellcheck source=atspi_lib.sh
source "$here/atspi_lib.sh"
timeout_logs+=(notifications)

start_display
own_runtime_folder
start_a11y_bus

(cd "$work" && LANG=pl_PL.UTF-8 LANGUAGE= LC_ALL= exec "$program" >"$work/program.log" 2>&1) &
pids+=($!)
program_pid=$!

# One line per object: depth, role, name, bus name and path (the web page's own tree left out), walked
# in one process: a walk of a call per process per object takes longer than a loaded machine gives it.
walk() { /usr/bin/python3 "$here/atspi_walk.py" "$bus" "$1" "$2" "${3:-0}"; }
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
