#!/usr/bin/env bash
# What can be checked of the Windows build on Debian, with Debian's mingw-w64 and Wine:
#   1. every source of src/ compiles for Windows (syntax only, against the installed Qt, libzip, zlib and
#      libdeflate headers), with the Windows branches active;
#   2. the program file's version resource compiles (windres);
#   3. the Win32 file operations are built for real and their test program runs under Wine.
# Needs a configured build folder (scripts/build.sh): its compile commands give each file's flags.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh" g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 wine python3

cxx=x86_64-w64-mingw32-g++-posix
out="$build/windows"
rm -rf "$out/include"
mkdir -p "$out/include"
# The C libraries' headers alone: the rest of /usr/include belongs to the C library of Linux.
for header in zip.h zipconf.h zlib.h zconf.h libdeflate.h; do
    ln -s "/usr/include/$header" "$out/include/$header"
done

echo "Windows: compiling every source of src/ (syntax only)"
python3 - "$root" "$build" "$out" "$cxx" <<'PY'
import json, os, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

root, build, out, cxx = sys.argv[1:5]
commands = json.load(open(os.path.join(build, "compile_commands.json")))
src = os.path.join(root, "src") + os.sep
jobs = []
for entry in commands:
    if not entry["file"].startswith(src):
        continue
    words = shlex.split(entry["command"])
    flags = ["-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror=return-type",
             "-I" + os.path.join(root, "src/platform/win32"), "-I" + os.path.join(out, "include")]
    take = False
    for word in words[1:]:
        if take:
            flags.append(word.replace("mkspecs/linux-g++", "mkspecs/win32-g++"))
            take = False
        elif word in ("-I", "-isystem", "-D"):
            flags.append(word)
            take = True
        elif word.startswith(("-I", "-D")) and word not in ("-I/usr/include",):
            flags.append(word.replace("mkspecs/linux-g++", "mkspecs/win32-g++"))
        elif word.startswith("-isystem"):
            flags.append(word)
    jobs.append((entry["file"], [cxx] + flags + [entry["file"]], entry["directory"]))
jobs.append((os.path.join(src, "platform/win32/Win32Files.cpp"),
             [cxx, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror",
              os.path.join(src, "platform/win32/Win32Files.cpp")], build))

def compile(job):
    name, command, folder = job
    result = subprocess.run(command, cwd=folder, capture_output=True, text=True)
    return name, result.returncode, result.stderr

failed = 0
with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
    for name, code, errors in pool.map(compile, jobs):
        if code != 0:
            failed += 1
            print("FAIL " + os.path.relpath(name, root))
            print(errors)
print(f"{len(jobs) - failed} of {len(jobs)} sources compile for Windows")
sys.exit(1 if failed else 0)
PY

echo "Windows: the version resource"
x86_64-w64-mingw32-windres "$build/src/generated/VersionResource.rc" -O coff -o "$out/VersionResource.res"

echo "Windows: the file operations on the Win32 API, under Wine"
"$cxx" -std=c++20 -municode -O1 -Wall -Wextra -Werror -static -I"$root/src/platform/win32" \
    -o "$out/test_win32files.exe" "$root/tests/win32/tst_Win32Files.cpp" "$root/src/platform/win32/Win32Files.cpp"
export WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
wine "$out/test_win32files.exe" 2> "$out/wine.log"
