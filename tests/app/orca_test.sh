#!/usr/bin/env bash
# What a blind user hears: the built program in Polish on a virtual X display, with Orca itself reading
# it through the accessibility bus of a private session bus, speaking into speech-dispatcher's dummy
# output. What Orca spoke is read from its debug file (a line "SPEECH OUTPUT: '...'" per utterance).
# Run by ctest in a private user, network and process namespace (Orca refuses to start beside another
# Orca of the same user): orca_test.sh PROGRAM SERVER
# SERVER is orca_test_server.py, the loopback server the program reaches as its proxy.
# From the keyboard, as the user would: the catalogue is entered (Orca names its first row), Enter on
# the test file downloads it (Orca says the success and the path), Enter on the game fails (Orca says
# the failure and its reason), Enter on it again starts a slow download that Escape cancels (Orca says
# so). Ends with 77 (skipped) where Orca or speech-dispatcher's dummy module is not installed.
# Not set -e: every check says what failed, and every wait is bounded.
set -u
program=$1
server=$2
for tool in orca Xvfb xdotool /usr/lib/speech-dispatcher-modules/sd_dummy /usr/libexec/at-spi-bus-launcher; do
    if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "$tool" ]; then
        echo "SKIPPED: $tool is not installed (tools/install-deps installs it)"
        exit 77
    fi
done
# shellcheck source=atspi_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/atspi_lib.sh"
timeout_logs+=(server.log orca.log)

# Each line "... SPEECH OUTPUT: 'TEXT'{voice}" (or "'TEXT' voice=..."); only TEXT is kept.
spoken() {
    grep -a "SPEECH OUTPUT: '" "$work/orca.debug" 2>/dev/null |
        sed -E -e "s/^.*SPEECH OUTPUT: '//" -e "s/' ?(\{.*|voice=.*)?$//"
}
on_timeout() {
    echo "Orca spoke:"
    spoken | tail -n 20
}

ip link set lo up
# A home of the test's own: Orca's settings, speech-dispatcher's, the runtime sockets.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
    XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/run GSETTINGS_BACKEND=memory
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher" "$XDG_DATA_HOME/orca" "$XDG_RUNTIME_DIR" "$work/downloads"
chmod 700 "$XDG_RUNTIME_DIR"
cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<'EOF'
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
EOF
# Orca's debug file is buffered; flushed after every line it can be read while Orca runs.
cat >"$XDG_DATA_HOME/orca/orca-customizations.py" <<'EOF'
import orca.debug

_println = orca.debug.println


def _flushed(*args, **kwargs):
    _println(*args, **kwargs)
    if orca.debug.debugFile:
        orca.debug.debugFile.flush()


orca.debug.println = _flushed
EOF

python3 "$server" "$work/port" "$work/server.log" 2>"$work/server.err" &
pids+=($!)
until_ok test -s "$work/port"

start_display
start_a11y_bus

export LANG=pl_PL.UTF-8 LANGUAGE= LC_ALL=
orca --debug --debug-file="$work/orca.debug" >"$work/orca.log" 2>&1 &
pids+=($!)
until_ok grep -q "SPEECH OUTPUT" "$work/orca.debug"

(cd "$work" && http_proxy="http://127.0.0.1:$(cat "$work/port")" exec "$program" --download-dir "$work/downloads" \
    >"$work/program.log" 2>&1) &
pids+=($!)
program_pid=$!
window=
# Found once it is mapped: a window that is not yet viewable cannot take the focus.
window_shown() { window=$(xdotool search --onlyvisible --name '^Tarvenox$' | head -1) && [ -n "$window" ]; }
until_ok window_shown

failed=0
mark=0
# Speaks after the mark: what Orca said since the last step began.
since_mark() { spoken | tail -n +$((mark + 1)); }
step() { # what the user does, as xdotool arguments
    mark=$(spoken | wc -l)
    echo "--- xdotool $*"
    xdotool "$@"
}
said() { since_mark | grep -qE "$1"; }
expect_said() { # description, pattern
    if within 20 said "$2"; then echo "ok: $1"; else
        echo "FAILED: $1: Orca said:" >&2
        since_mark >&2
        failed=1
    fi
}
show_said() { since_mark | sed 's/^/    Orca: /'; }

# No window manager: the test gives the window the focus, as one would.
mark=$(spoken | wc -l)
until_ok xdotool windowfocus --sync "$window"
expect_said "the window is named as it gets the focus" "Tarvenox"
# Without the window nothing after it can be heard.
if [ "$failed" -ne 0 ]; then exit 1; fi
show_said
step key Tab
expect_said "entering the catalogue names its first row" "Jazz JackRabbit 2"
show_said

step key Down
expect_said "the next row" "PLIK TESTOWY"
step key Return
expect_said "the end of a success with the path" \
    "^powiadomienie Pobieranie zakończone sukcesem! $work/downloads/test.txt"
show_said
if cmp -s <(printf 'plik testowy\n') "$work/downloads/test.txt"; then echo "ok: the file is the server's"; else
    echo "FAILED: test.txt is not what the server sent" >&2
    failed=1
fi

step key Up
expect_said "the game's row" "Jazz JackRabbit 2"
step key Return
expect_said "another attempt, with its wait and why" "^powiadomienie Ponawiam \\(1/5\\) za 1 s… .+503"
expect_said "the end of a failure with its reason" "^powiadomienie Pobieranie nie powiodło się! Przyczyna: .+"
show_said

step key Return
until_ok grep -q "jazz2swf.zip sending" "$work/server.log"
step key Escape
expect_said "the end of a cancel" "^powiadomienie Pobieranie przerwane"
show_said
until_ok grep -q "closed by the client" "$work/server.log"

echo "Everything Orca spoke:"
spoken | sed 's/^/    /'
exit $failed
