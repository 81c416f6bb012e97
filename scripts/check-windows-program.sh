#!/usr/bin/env bash
# The Windows program as a user meets it: under Wine, in real windows on an X server of its own (Xvfb), driven by
# the keyboard with xdotool. On the demo library it opens "Bibliothek bearbeiten", takes over ("Übernehmen") a
# graphic a colleague copied into the working folder, publishes the version and ends by its menu. Then, on Linux:
# the backup and the approval folder hold the version's archive and nothing else, both test whole under the archive
# password, the backup archive unpacks to exactly the program's working folder, and the Linux build reads the
# published copy the same (its test_runner opens it as the basis of the next version). Needs both builds
# (scripts/build.sh and scripts/build-windows.sh). A failure saves a screenshot, shows the windows and what the
# program said, and keeps the folder of the run.
#
# WINDOWS_QPA=windows:fontengine=freetype makes screenshots readable where Wine leaves the text of input fields out.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${BUILD_WINDOWS_DIR:-$root/build-windows}")"
linux="$(realpath -m "${BUILD_DIR:-$root/build}")"
wait_seconds="${WAIT_SECONDS:-60}" # for each window, save and ending
platform="${WINDOWS_QPA:-windows}"
"$root/scripts/setup.sh" xvfb xdotool wine wine64 unzip
began=$(date +%s)

for file in "$build/bin/ZLA-Manager.exe" "$build/wine-run" "$linux/bin/demo-library" "$linux/bin/screenshot" \
            "$linux/tests/test_runner"; do
    if [ ! -x "$file" ]; then
        echo "Windows program: $file is missing; run scripts/build.sh and scripts/build-windows.sh" >&2
        exit 1
    fi
done
# The one password of every library archive, as the program has it.
password="$(sed -n 's/^inline constexpr char Password\[\] = "\(.*\)";$/\1/p' "$root/src/archive/engine/ZipSupport.h")"
if [ -z "$password" ]; then
    echo "Windows program: no archive password in src/archive/engine/ZipSupport.h" >&2
    exit 1
fi

fresh="$build/program-check"
prefix="$fresh/prefix"
demo="$fresh/demo"
folder="$fresh/Programm"
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
display=""
xvfb=""
program=""
shots=0
in_wine() { # a clean environment: nothing of the caller's Wine or Qt settings, no downloads, no menu entries
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$fresh" LANG=C.UTF-8 DISPLAY="$display" WINEPREFIX="$prefix" \
        WINEDEBUG="${wine_debug:--all}" WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=" \
        WINEQT_QPA_PLATFORM="$platform" "$@"
}
x() { DISPLAY="$display" timeout 10 xdotool "$@"; }
cleanup() {
    if [ -d "$prefix" ]; then in_wine wineserver -k 2> /dev/null || true; fi
    if [ -n "$program" ]; then wait "$program" 2> /dev/null || true; fi
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2> /dev/null || true # lets it remove its socket and lock
        wait "$xvfb" 2> /dev/null || true
    fi
}
trap cleanup EXIT
screenshot() { # screenshot NAME: the whole screen as the user would see it; prints the file's path
    shots=$((shots + 1))
    local file
    file="$fresh/$(printf '%02d' "$shots")-$1.png"
    DISPLAY="$display" QT_QPA_PLATFORM=xcb "$linux/bin/screenshot" "$file" > /dev/null 2>&1 && echo "$file"
}
window_list() { # id, name and place of each window on the display, the hidden ones of Wine's input methods left out
    x search --name . 2> /dev/null | while read -r id; do
        local name
        name="$(x getwindowname "$id" 2> /dev/null)" || continue
        [ "$name" != "Default IME" ] || continue
        printf '%s "%s" %s%s\n' "$id" "$name" "$(x getwindowgeometry "$id" 2> /dev/null | sed -n 's/^ *Geometry: //p')" \
            "$(x search --onlyvisible --name . 2> /dev/null | grep -x "$id" > /dev/null || echo ' (hidden)')"
    done
}
fail() {
    echo "Windows program: $*" >&2
    # What the program shows, while it runs; nothing here may end the script before the folder is named.
    if running; then
        local file
        if file="$(screenshot failure)"; then echo "Windows program: screenshot $file" >&2; fi
        echo "Windows program: the windows on $display:" >&2
        window_list | sed 's/^/    /' >&2 || true
    fi
    if [ -s "$fresh/program.log" ]; then
        echo "Windows program: the program said:" >&2
        tr -d '\r' < "$fresh/program.log" | sed 's/^/    /' >&2 || true
    fi
    echo "Windows program: the demo library, the Wine prefix and the logs stay in $fresh" >&2
    exit 1
}
wait_until() { # wait_until SECONDS COMMAND...: whether the command succeeds within that time
    local deadline=$(($(date +%s) + $1))
    shift
    until "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.25
    done
}
running() { [ -n "$program" ] && kill -0 "$program" 2> /dev/null; }
visible() { # the names of the windows shown, sorted
    x search --onlyvisible --name . 2> /dev/null | while read -r id; do x getwindowname "$id" 2> /dev/null || true; done \
        | grep -v -x 'Default IME' | LC_ALL=C sort || true
}
shown_or_ended() { [ "$(visible)" = "$expected" ] || ! running; }
expect_windows() { # expect_windows NAME...: waits until exactly these windows are shown, the program running
    expected="$(printf '%s\n' "$@" | LC_ALL=C sort)"
    local names
    names="$(printf '"%s", ' "$@")"
    wait_until "$wait_seconds" shown_or_ended || true
    running || fail "the program ended while it should show ${names%, }"
    [ "$(visible)" = "$expected" ] || fail "not shown within $wait_seconds s: exactly the windows ${names%, }"
}
window_id() { # window_id NAME: the shown window of that name
    x search --onlyvisible --name "^$1\$" 2> /dev/null | sed -n 1p
}
press() { # press WINDOW KEY...: gives that window the focus, as a click on it would, and types the keys
    local name=$1 id
    id="$(window_id "$name")"
    [ -n "$id" ] || fail "no window \"$name\" to type into"
    shift
    x windowfocus --sync "$id" || fail "the window \"$name\" takes no focus"
    x key --delay 300 "$@" || fail "xdotool could not type $*"
}
lap=$began
step() { # step MESSAGE: what was done, with the seconds it took
    local now
    now=$(date +%s)
    echo "Windows program: $1 ($((now - lap)) s)"
    lap=$now
}

echo "Windows program: the demo library"
if [ -d "$prefix" ]; then in_wine wineserver -k 2> /dev/null || true; fi # what a killed run left running
rm -rf "$fresh"
mkdir -p "$fresh" "$folder"
# The tool writes the Linux settings beside a program folder; the Windows program gets the same keys as Z: paths.
"$linux/bin/demo-library" "$demo" "$fresh/linux-settings" > "$fresh/demo.log" 2>&1 || fail "demo-library failed"
sed -E '/^[A-Za-z]+Path=\//{s|=|=Z:|;s|/|\\|g}' "$fresh/linux-settings/KOBManager.INI" > "$folder/KOBManager.INI"
cp "$build/bin/ZLA-Manager.exe" "$folder/"
sed -n 's/^\([A-Za-z]*Path=.*\)\r$/Windows program:     \1/p' "$folder/KOBManager.INI"

echo "Windows program: a fresh Wine prefix"
mkdir -p "$prefix"
{ in_wine timeout 300 wineboot -i && in_wine timeout 120 wineserver -w; } > "$fresh/wineboot.log" 2>&1 \
    || fail "wineboot failed or hung: $fresh/wineboot.log"
step "Wine prefix ready"

# A server that names its display and then takes no client is replaced by another. "-noreset": an X server resets
# when its last client leaves, and refuses the next one meanwhile; the probe is such a client.
accepts() { DISPLAY="$display" timeout 5 xdotool getdisplaygeometry > /dev/null 2>&1; }
for attempt in 1 2 3; do
    : > "$fresh/xvfb.display"
    Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -noreset 3> "$fresh/xvfb.display" >> "$fresh/xvfb.log" 2>&1 &
    xvfb=$!
    wait_until 20 test -s "$fresh/xvfb.display" || true
    display=":$(head -n 1 "$fresh/xvfb.display")"
    if [ "$display" != ":" ] && wait_until 10 accepts; then
        break
    fi
    echo "Windows program: the X server ${display#:} takes no client (attempt $attempt)" >&2
    kill "$xvfb" 2> /dev/null || true
    wait "$xvfb" 2> /dev/null || true
    xvfb=""
    display=""
done
[ -n "$display" ] || fail "no X server would take a client: $(cat "$fresh/xvfb.log")"
step "X server $display"

windows_program="$(windows_path "$folder")\\ZLA-Manager.exe"
start_program() {
    (cd "$folder" && wine_debug=-all,err+module in_wine "$build/wine-run" "$windows_program") \
        >> "$fresh/program.log" 2>&1 &
    program=$!
}
main_shown() { [ -n "$(window_id ZLA-Manager)" ] || ! running || grep -q 'Failed to create platform window' "$fresh/program.log"; }
echo "Windows program: starting $windows_program with the Qt platform \"$platform\""
: > "$fresh/program.log"
for attempt in 1 2; do
    start_program
    wait_until "$wait_seconds" main_shown || true
    # A program that could not reach the display is no finding about the program: it is started once more.
    if [ "$attempt" -eq 1 ] && grep -q 'Failed to create platform window' "$fresh/program.log"; then
        echo "Windows program: the program could not reach the display, starting it once more" >&2
        in_wine wineserver -k 2> /dev/null || true
        wait "$program" 2> /dev/null || true
        continue
    fi
    break
done
expect_windows ZLA-Manager
step "main window \"ZLA-Manager\""

# The menu bar's "&Bibliothek bearbeiten".
press ZLA-Manager alt+b
expect_windows ZLA-Manager "Grafik-Bibliothek bearbeiten"
versions="$(find "$demo/Working" -mindepth 1 -maxdepth 1 -type d -regextype posix-extended \
    -regex '.*/[0-9]{20}' -printf '%f\n')"
[ "$(printf '%s\n' "$versions" | grep -c .)" -eq 1 ] || fail "not one version folder in $demo/Working: $versions"
version="$versions"
library="$demo/Working/$version"
step "\"Grafik-Bibliothek bearbeiten\", version $version in $library"

# The change the save must carry: a graphic and its EPS a colleague copied into a category folder.
category="$library/Waggons/IC"
[ -d "$category" ] || fail "no category folder $category"
cp "$demo/Pictures/Speisewagen.EPS" "$demo/Pictures/Speisewagen.jpg" "$category/"
backup_archive="$demo/Backup/$version.ZIP"
approval_archive="$demo/Approval/$version.ZIP"
# grep -q would end the listing early, and pipefail take that for a failure.
holds() { unzip -Z1 "$1" 2> /dev/null | grep -x -F "$2" > /dev/null; }
saved() { holds "$backup_archive" Waggons/IC/Speisewagen.EPS || ! running; }
press "Grafik-Bibliothek bearbeiten" alt+Udiaeresis # "&Übernehmen"
wait_until "$wait_seconds" saved || true
running || fail "the program ended on \"Übernehmen\""
holds "$backup_archive" Waggons/IC/Speisewagen.EPS \
    || fail "\"Übernehmen\" put no Waggons/IC/Speisewagen.EPS into $backup_archive within $wait_seconds s"
expect_windows ZLA-Manager "Grafik-Bibliothek bearbeiten"
step "\"Übernehmen\" saved $backup_archive"

# "Bibliothek &veröffentlichen" asks, as the first publication, with "Ja" as its default button; then it informs.
press "Grafik-Bibliothek bearbeiten" alt+v
expect_windows ZLA-Manager "Grafik-Bibliothek bearbeiten" Warnung
press Warnung Return
expect_windows ZLA-Manager "Grafik-Bibliothek bearbeiten" Information
[ -f "$approval_archive" ] || fail "published, but no $approval_archive"
press Information Return
expect_windows ZLA-Manager "Grafik-Bibliothek bearbeiten"
step "\"Bibliothek veröffentlichen\" published $approval_archive"

# Escape leaves the library window; "&Datei" > "&Beenden" ends the program.
press "Grafik-Bibliothek bearbeiten" Escape
expect_windows ZLA-Manager
press ZLA-Manager alt+d b
ended() { ! running; }
wait_until "$wait_seconds" ended || fail "the program did not end within $wait_seconds s of \"Beenden\""
status=0
wait "$program" || status=$?
program=""
[ "$status" -eq 0 ] || fail "the program ended with exit code $status"
in_wine timeout "$wait_seconds" wineserver -w || fail "Wine kept running for $wait_seconds s after the program ended"
step "\"Beenden\" ended the program"

echo "Windows program: the archives, on Linux"
only() { # only FOLDER NAME: the folder holds that one file and nothing else
    local listed
    listed="$(ls -A "$1")"
    [ "$listed" = "$2" ] || fail "$1 holds \"$(printf '%s' "$listed" | tr '\n' ' ')\", not just $2"
}
only "$demo/Backup" "$version.ZIP"
only "$demo/Approval" "$version.ZIP"
only "$folder" "$(printf 'KOBManager.INI\nZLA-Manager.exe')" # no error log
for archive in "$backup_archive" "$approval_archive"; do
    unzip -t -P "$password" "$archive" > "$fresh/unzip-test.log" 2>&1 \
        || { cat "$fresh/unzip-test.log" >&2; fail "unzip -t fails on $archive"; }
    echo "Windows program: unzip -t: $(tail -n 1 "$fresh/unzip-test.log")"
done
cmp "$backup_archive" "$approval_archive" > /dev/null || fail "the published copy differs from the backup archive"
unzip -q -P "$password" "$backup_archive" -d "$fresh/unpacked" || fail "unzip cannot unpack $backup_archive"
# Hidden files and temporary names are never packed.
not_packed=(-x '.*' -x '*.zlatmp-*')
diff -r "${not_packed[@]}" "$fresh/unpacked" "$library" > "$fresh/unpacked.diff" \
    || { cat "$fresh/unpacked.diff" >&2; fail "the archive does not unpack to the program's working folder"; }
echo "Windows program: the archive unpacks to $library, byte for byte ($(find "$library" -type f | wc -l) files)"
certificate="$(tr -d '\r' < "$fresh/unpacked/Certificate.INI")"
grep -q -x "version=$version" <<< "$certificate" && grep -q -x 'state=1' <<< "$certificate" \
    || fail "the archive's certificate does not say version $version, published: $certificate"
for file in Speisewagen.EPS Speisewagen.jpg; do
    cmp "$demo/Pictures/$file" "$fresh/unpacked/Waggons/IC/$file" > /dev/null \
        || fail "the archive's Waggons/IC/$file is not the colleague's"
done

# The Linux build with the planners' copy: it reads the version as published and begins the next one from it.
other="$fresh/linux"
mkdir -p "$other/Programm" "$other/Backup" "$other/Working" "$other/Approval"
cp "$approval_archive" "$other/Backup/"
cp "$approval_archive" "$other/Approval/"
printf '[PATHS]\r\nApprovalPath=%s\r\nBackupPath=%s\r\nWorkingPath=%s\r\n' \
    "$other/Approval" "$other/Backup" "$other/Working" > "$other/Programm/KOBManager.INI"
timeout 120 "$linux/tests/test_runner" "$other/Programm" open > "$fresh/linux.log" 2>&1 \
    || { cat "$fresh/linux.log" >&2; fail "the Linux build could not open the published archive"; }
[ "$(cat "$fresh/linux.log")" = done ] || { cat "$fresh/linux.log" >&2; fail "the Linux build had something to say"; }
next="$(printf '%020d' $((10#$version + 1)))"
[ -d "$other/Working/$next" ] || fail "the Linux build began no version $next: $(ls "$other/Working")"
# The next version's own certificate is the one difference.
diff -r "${not_packed[@]}" -x Certificate.INI "$other/Working/$next" "$library" > "$fresh/linux.diff" \
    || { cat "$fresh/linux.diff" >&2; fail "the Linux build unpacked other files than the Windows program's"; }
grep -q -x "version=$next" <(tr -d '\r' < "$other/Working/$next/Certificate.INI") \
    || fail "the Linux build's next version has no certificate of version $next"
step "the Linux build reads it as published version $version and begins $next with the same files"

cleanup
trap - EXIT
rm -rf "$fresh"
echo "Windows program: opened, saved, published and ended by keyboard; the archives check out" \
     "(all $(($(date +%s) - began)) s)"
