#!/usr/bin/env bash
# Sets up, builds and starts ZLA-Manager. Without a display it starts the tool under Xvfb, saves a screenshot,
# prints its path and ends the tool, so that a newcomer on a server still sees that it works.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
program="$build/bin/ZLA-Manager"
tool=""
xvfb=""
# The tool gives its lock up when it ends by itself, but not when a signal ends it. Only a lock that names the
# process started here goes, once that process is gone: another run on the same library holds a lock of its own.
remove_own_lock() {
    local backup lock
    backup="$(grep -i -m 1 '^BackupPath=' "$build/bin/KOBManager.INI" | cut -d= -f2- | tr -d '\r' |
        iconv -f WINDOWS-1252 -t UTF-8)" || return 0
    lock="$backup/ZLA-Manager.lock"
    if [ -n "$backup" ] && [ -f "$lock" ] && [ "$(sed -n 's/^process=\([0-9]*\).*/\1/p' "$lock")" = "$tool" ] \
        && ! kill -0 "$tool" 2> /dev/null; then
        rm -f "$lock"
    fi
}
finish() {
    if [ -n "$tool" ]; then
        kill "$tool" 2> /dev/null || true
        wait "$tool" 2> /dev/null || true
        remove_own_lock
    fi
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2> /dev/null || true # lets it remove its socket and lock
        wait "$xvfb" 2> /dev/null || true
    fi
}
trap finish EXIT

# A demo library (backup, working, approval and picture folders below demo/) and, unless the program folder
# already has its own settings, a "KOBManager.INI" that names them.
"$build/bin/demo-library" "$root/demo" "$build/bin"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "$program" &
    tool=$!
    wait "$tool"
    exit
fi

screenshot="${SCREENSHOT:-$build/zla-manager-screenshot.png}"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$program" &
tool=$!
sleep "${SCREENSHOT_DELAY:-3}"
# Open "Bibliothek bearbeiten" and its first category, so that the picture shows the library itself.
if command -v xdotool > /dev/null; then
    export DISPLAY="$display"
    window=$(xdotool search --sync --name '^ZLA-Manager$' | head -n 1)
    xdotool mousemove --window "$window" 194 140 click 1
    sleep 2
    xdotool key Down
    sleep 2
fi
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$build/bin/screenshot" "$screenshot"
echo "No display: ZLA-Manager ran under Xvfb on the demo library. Screenshot: $screenshot"
