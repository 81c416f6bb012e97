#!/usr/bin/env bash
# The Windows installer on a fresh Windows: builds the installer and the portable ZIP (cpack), then, in a Wine prefix
# of its own, installs silently, checks the files, the start-menu entry and the entry in "Apps & Features", starts the
# installed program, installs again over it with the user's settings in place, uninstalls silently and checks that
# nothing of it is left: none of its files, not the settings and logs the program keeps beside itself, no registry
# key. Then it starts the program from the unpacked ZIP. Needs a built tree (scripts/build-windows.sh).
#
# The programs run as a user's would: with no WINEPATH, so that they find every DLL in their own folder, and with the
# real windows platform plugin on Wine's null display driver, which needs no X server.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${BUILD_WINDOWS_DIR:-$root/build-windows}")"
wait_seconds="${PROGRAM_SECONDS:-8}" # how long the program must keep running
"$root/scripts/setup.sh" nsis wine wine64 unzip qt6-translations-l10n
began=$(date +%s)

if [ ! -f "$build/CPackConfig.cmake" ]; then
    echo "Installer: $build is no configured Windows build; run scripts/build-windows.sh" >&2
    exit 1
fi
fresh="$build/installer-check"
prefix="$fresh/prefix"
# A clean environment: nothing of the build's Wine wrapper, no display. Without Mono and Gecko, whose installers
# would download, and without Wine's menu builder, which mirrors the start menu into Linux desktop entries.
in_wine() {
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$fresh" LANG=C.UTF-8 WINEPREFIX="$prefix" \
        WINEDEBUG="${wine_debug:--all}" WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=" \
        WINEQT_FORCE_STDERR_LOGGING=1 "$@"
}
cleanup() {
    if [ -d "$prefix" ]; then in_wine wineserver -k 2> /dev/null || true; fi
}
trap cleanup EXIT
fail() {
    echo "Installer: $*" >&2
    echo "Installer: the Wine prefix and the logs stay in $fresh" >&2
    exit 1
}

echo "Installer: cpack in $build"
rm -rf "$fresh"
mkdir -p "$fresh"
cmake --build "$build" --target zla-manager program_icon deployment-check > "$fresh/build.log" \
    || fail "the build failed: $fresh/build.log"
cpack_began=$(date +%s)
(cd "$build" && cpack --verbose > "$fresh/cpack.log") || fail "cpack failed"
cpack_seconds=$(($(date +%s) - cpack_began))
sed -n 's/^CPack Verbose: \(DLLs .*\)/Installer: \1/p' "$fresh/cpack.log" | awk '!seen[$0]++' # once per generator
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
setup="$build/ZLA-Manager-$version-win64-setup.exe"
portable="$build/ZLA-Manager-$version-win64.zip"
for file in "$setup" "$portable"; do
    [ -f "$file" ] || fail "cpack made no $(basename "$file")"
    echo "Installer: $(basename "$file") ($(du -k "$file" | cut -f1) KB)"
done

echo "Installer: a fresh Wine prefix"
mkdir -p "$prefix"
{ in_wine wineboot -i && in_wine wineserver -w; } > "$fresh/wineboot.log" 2>&1 || fail "wineboot failed"
# Wine's null display driver: windows that are drawn nowhere, no X server needed.
in_wine wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f > /dev/null 2>&1 \
    || fail "cannot choose Wine's null display driver"
drive_c="$prefix/drive_c"
folder="$drive_c/Program Files/ZLA-Manager"
windows_folder='C:\Program Files\ZLA-Manager'
link="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ZLA-Manager.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZLA-Manager'

# The program's files as the ZIP has them, the same set as the installer's.
unzip -q "$portable" -d "$fresh/portable"
top="$fresh/portable/ZLA-Manager-$version-win64"
[ -f "$top/ZLA-Manager.exe" ] || fail "the ZIP has no ZLA-Manager-$version-win64/ZLA-Manager.exe"
(cd "$top" && find . -type f | LC_ALL=C sort) > "$fresh/zip-files"

install_silently() { # install_silently LOG: its process trace shows the commands the installer runs
    wine_debug=-all,+process in_wine wine "$setup" /S > "$fresh/$1.log" 2>&1 \
        || fail "setup.exe /S failed: $fresh/$1.log"
    in_wine wineserver -w
}
run_program() { # run_program PROGRAM LOG: starts it, checks that it keeps running, ends it
    local program=$1 log=$2 pid
    wine_debug=-all,err+module in_wine wine "$program" > "$log" 2>&1 &
    pid=$!
    sleep "$wait_seconds"
    if ! kill -0 "$pid" 2> /dev/null; then
        cat "$log" >&2
        fail "the program ended within $wait_seconds s"
    fi
    in_wine wineserver -k
    wait "$pid" 2> /dev/null || true
    sed 's/^/Installer: the program said: /' "$log"
    if grep -E -i 'err:module|could not (find|load)|failed to load|no Qt platform plugin' "$log" > /dev/null; then
        fail "the program could not load all it needs"
    fi
}
deployment_check() { # deployment_check FOLDER WINDOWS_FOLDER: Qt's plugins and translation as seen from FOLDER
    cp "$build/packaging/deployment-check.exe" "$1/"
    local status=0
    in_wine wine "$2\\deployment-check.exe" > "$fresh/deployment-check.log" 2>&1 || status=$?
    rm -f "$1/deployment-check.exe"
    tr -d '\r' < "$fresh/deployment-check.log" | sed 's/^/Installer: /'
    [ "$status" -eq 0 ] || fail "Qt cannot load a plugin or its German texts in $2"
    tr -d '\r' < "$fresh/deployment-check.log" | grep -q -x -F "translations $2\\translations: Abbrechen" \
        || fail "Qt's German texts are not loaded from $2\\translations"
}

echo "Installer: setup.exe /S"
install_silently install
(cd "$folder" 2> /dev/null && find . -type f | LC_ALL=C sort) > "$fresh/installed-files" || fail "no $windows_folder"
{ cat "$fresh/zip-files"; echo ./Uninstall.exe; } | LC_ALL=C sort > "$fresh/expected-files"
if ! diff "$fresh/expected-files" "$fresh/installed-files" > "$fresh/files.diff"; then
    cat "$fresh/files.diff" >&2
    fail "the installed files are not the ZIP's and the uninstaller"
fi
echo "Installer: $(wc -l < "$fresh/installed-files") files in $windows_folder"
[ -f "$link" ] || fail "no start-menu entry ZLA-Manager"
grep -a -q 'ZLA-Manager.exe' "$link" || fail "the start-menu entry does not name ZLA-Manager.exe"
in_wine wine reg query "$key" > "$fresh/registry.txt" 2> /dev/null || fail "no registry key $key"
tr -d '\r' < "$fresh/registry.txt" > "$fresh/registry"
registry_value() { sed -n "s/^ *$1 *REG_[A-Z_]* *//p" "$fresh/registry"; }
expect_value() { # expect_value NAME VALUE
    [ "$(registry_value "$1")" = "$2" ] || fail "$key: $1 is \"$(registry_value "$1")\", not \"$2\""
}
expect_value DisplayName ZLA-Manager
expect_value DisplayVersion "$version"
expect_value Publisher ZLA-Manager
expect_value InstallLocation "$windows_folder"
expect_value UninstallString "\"$windows_folder\\Uninstall.exe\""
expect_value QuietUninstallString "\"$windows_folder\\Uninstall.exe\" /S"
expect_value DisplayIcon "$windows_folder\\ZLA-Manager.exe"
expect_value NoModify 0x1
expect_value NoRepair 0x1
echo "Installer: start-menu entry and $key in place"
# Wine's icacls changes nothing, so the check is that the installer asks for it.
grep -F 'icacls.exe' "$fresh/install.log" | grep -q -F "/grant *S-1-5-32-545:(OI)(CI)M" \
    || fail "the installer did not give the Users group (S-1-5-32-545) modify rights on its folder"
echo "Installer: the installer gives the Users group modify rights: icacls ... /grant *S-1-5-32-545:(OI)(CI)M"

deployment_check "$folder" "$windows_folder"
echo "Installer: starting $windows_folder\\ZLA-Manager.exe"
touch "$fresh/before-run"
run_program "$windows_folder\\ZLA-Manager.exe" "$fresh/program.log"
echo "Installer: the program kept running for $wait_seconds s"
written="$(cd "$drive_c" && find . -type f -newer "$fresh/before-run" ! -path './windows/*' | LC_ALL=C sort)"
if [ -n "$written" ]; then
    printf '%s\n' "$written" | sed 's/^/Installer: the program wrote /'
fi

# What a user's run leaves beside the program once the settings are saved and something failed.
printf '[PATHS]\r\nBackupPath=D:\\ZLA\\Sicherung\r\n' > "$folder/KOBManager.INI"
printf 'Start: 13.12.2026 09:00:00\r\n' > "$folder/ERROR_2026-12-13_09-00-00.log"
cp "$folder/KOBManager.INI" "$fresh/KOBManager.INI"
echo "Installer: setup.exe /S again, over the installed version and the user's settings"
install_silently update
grep -F 'Uninstall.exe' "$fresh/update.log" | grep -q -F '/S /UPDATE _?=' \
    || fail "the update did not let the installed version's uninstaller take its files away"
cmp -s "$fresh/KOBManager.INI" "$folder/KOBManager.INI" || fail "the update changed or removed KOBManager.INI"
[ -f "$folder/ERROR_2026-12-13_09-00-00.log" ] || fail "the update removed the error log"
[ -f "$folder/ZLA-Manager.exe" ] && [ -f "$folder/Uninstall.exe" ] && [ -f "$link" ] \
    || fail "the update left the program, its uninstaller or its start-menu entry out"
in_wine wine reg query "$key" > /dev/null 2>&1 || fail "the update left no registry key"
echo "Installer: the update replaced the installed version and kept KOBManager.INI and the error log"

echo "Installer: $(registry_value QuietUninstallString)"
# The uninstaller copies itself to the temporary folder and returns at once; wineserver -w waits for the copy.
in_wine wine "$windows_folder\\Uninstall.exe" /S > "$fresh/uninstall.log" 2>&1 || fail "the uninstaller failed"
in_wine wineserver -w
left="$(
    [ ! -e "$folder" ] || echo "$windows_folder"
    [ ! -e "$link" ] || echo "the start-menu entry"
    if in_wine wine reg query "$key" > /dev/null 2>&1; then echo "$key"; fi
    grep -i -H 'zla' "$prefix"/*.reg || true
    cd "$drive_c" && find . \( -iname '*zla*' -o -iname 'KOBManager*' \) -print
)"
if [ -n "$left" ]; then
    printf '%s\n' "$left" >&2
    fail "left behind after the uninstallation"
fi
echo "Installer: uninstalled without a trace"

echo "Installer: the portable ZIP"
deployment_check "$top" "Z:$(printf '%s' "$top" | tr / '\\')"
run_program "Z:$(printf '%s' "$top" | tr / '\\')\\ZLA-Manager.exe" "$fresh/portable.log"
echo "Installer: the program from the ZIP kept running for $wait_seconds s"

cleanup
rm -rf "$fresh"
echo "Installer: installed, started, updated, uninstalled and run from the ZIP without a trace" \
     "(cpack $cpack_seconds s, all $(($(date +%s) - began)) s)"
