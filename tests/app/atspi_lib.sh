# shellcheck shell=bash
# Sourced by the scripts that run the program on a virtual X display and reach it over AT-SPI: a work
# folder that goes with the script's end, together with every process started into pids; bounded waits;
# the X server, the accessibility bus, and the D-Bus calls that read the program's objects.
# Sets work; a script adds files of $work to timeout_logs, for a wait that times out to show their ends,
# and may define on_timeout to say more.

work=$(mktemp -d)
pids=()
timeout_logs=(program.log bus.log)
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Bounded wait: runs the command until it succeeds, for at most 120 s (a loaded machine, or a sanitized
# build, makes the program's start and each D-Bus call slow, so the bound is on time, not on tries); ends
# the script when it does not, or as soon as the program (its pid in program_pid, once started) has
# ended, since nothing can come then.
program_pid=
until_ok() {
    local end=$((SECONDS + 120))
    while ((SECONDS < end)); do
        "$@" >/dev/null 2>&1 && return 0
        if [ -n "$program_pid" ] && ! kill -0 "$program_pid" 2>/dev/null; then
            echo "the program ended while waiting for: $*" >&2
            end=0
            break
        fi
        sleep 0.2
    done
    ((end == 0)) || echo "timed out: $*" >&2
    (cd "$work" && tail -n 5 "${timeout_logs[@]}" >&2 2>/dev/null) || true
    if declare -F on_timeout >/dev/null; then on_timeout >&2; fi
    exit 1
}
# Bounded wait that gives up without ending the script: the command, again for up to SECONDS; its last
# status.
within() { # seconds, command
    local end=$((SECONDS + $1))
    while ((SECONDS < end)); do "${@:2}" >/dev/null 2>&1 && return 0; sleep 0.2; done
    "${@:2}" >/dev/null 2>&1
}

# An X server on a display of its own, which it names once it takes clients; Qt on it, its
# accessibility on.
start_display() {
    exec 3>"$work/display"
    # A display number of its own (in a /tmp of its own, nothing else holds one): the keymap X compiles
    # goes to a file named by it in a folder every X server shares.
    # -noreset: a server that resets when its last client leaves turns away one that comes meanwhile.
    Xvfb ":$(((RANDOM << 15 | RANDOM) % 50000 + 100))" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
        >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    until_ok test -s "$work/display"
    export DISPLAY=":$(head -1 "$work/display")" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}

# A runtime folder of the script's own: the accessibility bus's socket goes there, apart from any other
# test's.
own_runtime_folder() {
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
}

# The accessibility bus of the session bus, started here rather than by the session bus so that it knows
# the display; sets bus to its address.
bus_owned() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.a11y.Bus | grep -q true
}
start_a11y_bus() {
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/bus.log" 2>&1 &
    pids+=($!)
    until_ok bus_owned
    bus=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress |
        sed -E "s/^\('(.*)',\)$/\1/")
}

# On the accessibility bus: a method of an object (bus name, path, method, arguments), a property of one
# (bus name, path, interface, property), and an object's children, one "bus-name path" line each.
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
# The program's bus name, once it has registered with the accessibility registry.
application() {
    # The registry answers with the whole list; Qt's objects are asked one child at a time.
    call org.a11y.atspi.Registry /org/a11y/atspi/accessible/root org.a11y.atspi.Accessible.GetChildren |
        grep -oE "'[^']+', objectpath '[^']+'" | sed -E "s/'([^']+)', objectpath '([^']+)'/\1 \2/" |
        while read -r app path; do
            if [ "$(property "$app" "$path" org.a11y.atspi.Accessible Name)" = "'tarvenox'" ]; then echo "$app"; fi
        done | head -1
}
registered() { [ -n "$(application)" ]; }
