#!/usr/bin/env bash
# The "My Games" page as a screen reader's user meets it: the built program on a virtual X display, in
# Polish, with the accessibility bus of a private session bus; keys typed on the display (xdotool) and
# what the program says read back over AT-SPI. Run by ctest in a private network and session:
#   library_atspi_test.sh PROGRAM ALERT_LISTENER LIBRARY_PEER
# A library of two games is made beforehand by another program; the file of one has one byte changed
# since, its size and time kept. From the keyboard: the tab bar to the page, Tab to the list (named),
# the row read as one sentence, the menu key's menu and "Otwórz" in it (the desktop's opener, a stand-in
# on PATH, gets the file), Tab to "Sprawdź" and Space (the focused row's new state is spoken: an alert;
# the row ends "Uszkodzony"), and Delete ("Usuń z listy": the row leaves the list, the file stays).
# Not set -e: every check says what failed; waits are bounded by until_ok.
set -u
program=$(realpath "$1")
listener=$(realpath "$2")
peer=$(realpath "$3")
# shellcheck source=atspi_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/atspi_lib.sh"
failed=0
check() { # description, then a command that must succeed
    if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1" >&2; failed=1; fi
}

command -v xdotool >/dev/null || { echo "xdotool is missing (tools/install-deps installs it)" >&2; exit 1; }

start_display
own_runtime_folder
start_a11y_bus

# The library: "Gra" (10.5 MiB, one byte changed after it was recorded) and "Inna".
mkdir -p "$work/games" "$work/bin" "$work/home"
head -c 11010048 /dev/zero | tr '\0' 'a' >"$work/games/game.bin"
head -c 1000 /dev/zero | tr '\0' 'b' >"$work/games/other.bin"
"$peer" record "$work/library.sqlite" Gra "$work/games/game.bin" >/dev/null || { echo "cannot record" >&2; exit 1; }
"$peer" record "$work/library.sqlite" Inna "$work/games/other.bin" >/dev/null || exit 1
touch -r "$work/games/game.bin" "$work/stamp"
printf 'X' | dd of="$work/games/game.bin" bs=1 seek=5000 conv=notrunc status=none
touch -r "$work/stamp" "$work/games/game.bin"
# The desktop's opener: records what it is asked to open.
printf '#!/bin/sh\necho "$@" >>"%s/opened"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

(cd "$work" && HOME="$work/home" PATH="$work/bin:$PATH" LANG=pl_PL.UTF-8 LANGUAGE= LC_ALL= \
    exec "$program" --library="$work/library.sqlite" >"$work/program.log" 2>&1) &
pids+=($!)
program_pid=$!

# The objects on the screen, one line each: role|name|focused(0/1)|bus name|path. What is not showing
# (the other pages) is not walked, nor the web page's tree.
walk() {
    local app=$1 path=$2 role name low
    low=$(call "$app" "$path" org.a11y.atspi.Accessible.GetState | grep -oE 'uint32 [0-9]+' | head -1 | cut -d' ' -f2)
    (((${low:-0} >> 25) & 1)) || [ "$path" = /org/a11y/atspi/accessible/root ] || return
    role=$(call "$app" "$path" org.a11y.atspi.Accessible.GetRoleName | sed -E "s/^\('(.*)',\)$/\1/")
    name=$(property "$app" "$path" org.a11y.atspi.Accessible Name)
    echo "$role|$name|$(((${low:-0} >> 12) & 1))|$app|$path"
    case $role in "document web" | "web document" | "table cell" | "tree item") return ;; esac
    children "$app" "$path" | while read -r child_app child_path; do walk "$child_app" "$child_path"; done
}
until_ok registered
app=$(application)
tree() { walk "$app" /org/a11y/atspi/accessible/root >"$work/tree"; }
shown() { tree && grep -q "^status bar|" "$work/tree"; }
until_ok shown
window=$(xdotool search --sync --name '^Tarvenox$' | head -1)
# The keys go where the display's focus is: on the window, as a user's would.
focus_window() { xdotool windowfocus --sync "$window" && [ "$(xdotool getwindowfocus)" = "$window" ]; }
until_ok focus_window
key() { xdotool key --clearmodifiers "$@"; sleep 0.3; [ -z "${DEBUG_KEYS:-}" ] || { echo "key $*:"; focused | cut -d"|" -f1-3; } >&2; }
# The focused objects' lines (a list and its current cell both report the focus).
focused() { tree && grep -E '\|1\|[^|]*\|[^|]*$' "$work/tree"; }
# Presses KEY until a focused object's line matches PATTERN, at most 25 times.
press_until_focused() { # key pattern
    local i
    for ((i = 0; i < 25; i++)); do
        focused | grep -qE "$2" && return 0
        key "$1"
    done
    focused | grep -qE "$2"
}

# The tab bar, then the arrow to the page.
my_games_focused() { focused | grep -qE "^page tab\|'My Games'\|"; }
check "the tab bar reached by Tab" press_until_focused Tab "^page tab\|"
for i in 1 2 3; do
    my_games_focused && break
    key Right
done
check "the My Games tab chosen by the arrow" within 15 my_games_focused
check "Tab reaches the list, named" press_until_focused Tab "^(tree|tree table|table)\|'Biblioteka gier'\|"
cat "$work/tree"
list=$(grep -E "^(tree|tree table|table)\|'Biblioteka gier'\|" "$work/tree" | head -1 | cut -d'|' -f4,5)
# Sorted by the newest first: "Inna" is on top; Down to "Gra".
key Home
row_reads() { focused | grep -qE "^(table cell|tree item)\|'Gra, 10,5 MB, pobrano [0-9]+ [a-ząćęłńóśźż]+ [0-9]{4}, $1'\|"; }
for i in 1 2; do row_reads OK && break; key Down; done
check "the focused row reads as one sentence" row_reads OK

# The menu key's menu (a popup, which AT-SPI lists under no window), its first item "Otwórz".
key Menu
key Down
key Return
opened() { grep -qx "file://$work/games/game.bin" "$work/opened" 2>/dev/null; }
until_ok opened
check "Otwórz hands the file to the desktop's opener" opened

# Tab to "Sprawdź" and Space; the screen reader hears the focused row's state change.
"$listener" "$bus" 20 >"$work/notifications" 2>&1 &
listening=$!
until_ok grep -q listening "$work/notifications"
check "Tab reaches Sprawdź" press_until_focused Tab "^push button\|'Sprawdź'\|"
key space
if wait "$listening"; then
    check "the focused row's change of state is spoken" grep -qE "^notification\|Gra, 10,5 MB, pobrano .*, (Sprawdzanie… [0-9]+ %|Uszkodzony)$" "$work/notifications"
else
    echo "FAILED: nothing spoken: $(cat "$work/notifications")" >&2
    failed=1
fi
damaged() { tree && grep -qE "^(table cell|tree item)\|'Gra, 10,5 MB, pobrano .*, Uszkodzony'\|" "$work/tree"; }
until_ok damaged
check "the check finds the changed byte: Uszkodzony" damaged

# Back to the list (Shift+Tab), Delete: the row leaves, the file stays.
check "Shift+Tab back to the list" press_until_focused shift+Tab "^(tree|tree table|table)\|'Biblioteka gier'\|"
check "on the row it left" row_reads Uszkodzony
key Delete
rows() { property "${list%%|*}" "${list#*|}" org.a11y.atspi.Table NRows | grep -oE '[0-9]+' | head -1; }
one_row() { [ "$(rows)" = 1 ]; }
until_ok one_row
check "Usuń z listy takes the row away" one_row
check "and leaves the file" test -s "$work/games/game.bin"
exit $failed
