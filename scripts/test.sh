#!/usr/bin/env bash
# Sets up, builds and runs every test. The windows run on Qt's offscreen platform, so no display is needed. The
# Windows check compiles every source for Windows and runs the Win32 file operations' test under Wine; the
# package check installs the Debian package on a fresh Debian, starts the program and purges it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
"$root/scripts/check-windows.sh"
"$root/scripts/check-package.sh"
cd "${BUILD_DIR:-$root/build}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600
