#!/usr/bin/env bash
# The fuzz targets as the README builds them: clang with libFuzzer and AddressSanitizer, in build-fuzz/ (or
# $BUILD_FUZZ_DIR). Each saved input is run through its target once, so that a fault only clang or the sanitizer
# sees, or a target that no longer builds, fails the test command. The inputs are given as files: the fuzzer then
# writes nothing into the corpus.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_FUZZ_DIR:-$root/build-fuzz}"
"$root/scripts/setup.sh" clang
"$root/scripts/setup.sh" "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" --parallel "$(nproc)" --target fuzz_unpack fuzz_ini

replay() { # replay NAME PROGRAM CORPUS: every input once
    local inputs=("$3"/*)
    echo "Fuzz: $1, ${#inputs[@]} saved inputs"
    "$2" -runs=0 "${inputs[@]}" > "$build/$1.log" 2>&1 || { tail -n 40 "$build/$1.log" >&2; exit 1; }
}
LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp" replay unpack "$build/bin/fuzz_unpack" "$root/fuzz/corpus/unpack"
TMPDIR=/dev/shm replay ini "$build/fuzz/ini/fuzz_ini" "$root/fuzz/ini/corpus"
echo "Fuzz: both targets build with clang and take every saved input"
