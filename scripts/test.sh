#!/usr/bin/env bash
# Sets up, builds and runs every test, in parts, and prints how long each part took:
#
#   1. the Linux program and its tests (the windows on Qt's offscreen platform, so no display is needed);
#   2. the fuzz targets built with clang, every saved input run through them (scripts/check-fuzz.sh);
#   3. the Debian package on a fresh Debian: installed, started and purged (scripts/check-package.sh);
#   4. the Windows program and its tests, built from Debian's sources (scripts/build-windows.sh) and run under Wine;
#   5. the Windows program on an X server, driven as a user would (scripts/check-windows-program.sh);
#   6. the Windows installer and the portable ZIP (scripts/check-installer.sh).
#
#   scripts/test.sh            all of it, as CI runs it
#   scripts/test.sh --quick    the Linux part alone
#
# The Linux part comes first and a failing part does not stop the others, so that no failure hides another; a part
# whose build failed leaves out what needs that build.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
quick=0
case "${1:-}" in
    --quick) quick=1 ;;
    "") ;;
    *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

results=()
failed=0
part() { # part TITLE COMMAND...: runs the command and records its time and result; its exit status is the command's
    local title="$1" began status
    shift
    echo "=== $title"
    began=$(date +%s)
    (set -e; "$@")
    status=$?
    local took=$(($(date +%s) - began))
    if [ $status -eq 0 ]; then
        results+=("$(printf '%-40s %6d s  passed' "$title" "$took")")
    else
        results+=("$(printf '%-40s %6d s  FAILED (exit %d)' "$title" "$took" "$status")")
        failed=1
    fi
    echo "=== $title: $took s"
    return $status
}
left_out() { # left_out TITLE WHY
    results+=("$(printf '%-40s %8s  left out: %s' "$1" "" "$2")")
}
summary() {
    echo
    echo "Test parts:"
    printf '  %s\n' "${results[@]}"
}
trap summary EXIT

linux_tests() {
    cd "${BUILD_DIR:-$root/build}"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600
}
windows_tests() {
    cd "${BUILD_WINDOWS_DIR:-$root/build-windows}"
    ctest --output-on-failure --timeout 600 -j2
}

part "Setup" "$root/scripts/setup.sh" || exit 1
if part "Linux build" "$root/scripts/build.sh"; then
    part "Linux tests" linux_tests
else
    left_out "Linux tests" "no Linux build"
fi
if [ $quick -eq 1 ]; then
    left_out "Fuzz targets, Debian package, Windows" "--quick"
    exit $failed
fi
part "Fuzz targets (clang)" "$root/scripts/check-fuzz.sh"
if [ -x "${BUILD_DIR:-$root/build}/bin/ZLA-Manager" ]; then
    part "Debian package" "$root/scripts/check-package.sh"
else
    left_out "Debian package" "no Linux build"
fi
if part "Windows build" "$root/scripts/build-windows.sh"; then
    part "Windows tests under Wine" windows_tests
    part "Windows program on an X server" "$root/scripts/check-windows-program.sh"
    part "Windows installer" "$root/scripts/check-installer.sh"
else
    left_out "Windows tests, program and installer" "no Windows build"
fi
exit $failed
