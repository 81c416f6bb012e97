#!/usr/bin/env bash
# Cross-builds ZLA-Manager and its tests for 64-bit Windows on Debian, from Debian's own packages and source
# packages: mingw-w64 (posix threads), and Qt, libzip and libdeflate built from their Debian sources.
#
#   scripts/build-windows.sh
#
# The dependencies are built once into a cache outside the clone (ZLA_WINDOWS_CACHE, default
# /var/cache/zla-windows), in a folder named by a hash of their source versions, the toolchain and the recipe
# below; a later run with the same key reuses it. The project is built into build-windows/ (or
# $BUILD_WINDOWS_DIR); build-windows/wine-run runs one of its programs under Wine, e.g.
#
#   build-windows/wine-run build-windows/tests/test_ansitext.exe
#
# Environment: BUILD_TYPE (default Release), JOBS (default 2).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${BUILD_WINDOWS_DIR:-$root/build-windows}")"
cache="$(realpath -m "${ZLA_WINDOWS_CACHE:-/var/cache/zla-windows}")"
jobs="${JOBS:-2}"
build_type="${BUILD_TYPE:-Release}"
triplet=x86_64-w64-mingw32
mingw_root=/usr/$triplet

timings=()
run_step() { # run_step TITLE FUNCTION [ARGS...]: runs it and records how long it took
    local title="$1" start end
    shift
    echo "=== $title"
    start=$(date +%s)
    "$@"
    end=$(date +%s)
    timings+=("$(printf '%-34s %5d s' "$title" $((end - start)))")
    echo "=== $title: $((end - start)) s"
}
current_log=""
logged() { # logged LOG FUNCTION [ARGS...]: runs it with its output in LOG, whose end a failure shows
    current_log="$1"
    shift
    echo "    output: $current_log"
    "$@" > "$current_log" 2>&1
    current_log=""
}
print_timings() {
    echo "Timings:"
    printf '  %s\n' "${timings[@]}"
}
on_exit() {
    local status=$?
    if [ $status -ne 0 ]; then
        if [ -n "$current_log" ]; then tail -n 60 "$current_log" >&2; echo "The full output: $current_log" >&2; fi
        echo "FAILED (exit $status)" >&2
        print_timings >&2
    fi
}
trap on_exit EXIT

install_packages() {
    "$root/scripts/setup.sh" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
        mingw-w64-x86-64-dev libz-mingw-w64-dev cmake ninja-build make pkg-config patch xz-utils dpkg-dev \
        qt6-base-dev qt6-base-dev-tools qt6-translations-l10n wine wine64 fonts-dejavu-core
}

# Source packages through an apt configuration of our own, so that the system's keeps its binary lines only.
apt_dir="$cache/apt"
apt_options=(
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
    -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" -o "APT::Sandbox::User=root"
)
oneline_to_source_lines() { # the Debian archive's one-line "deb" entries, as "deb-src"
    awk '$1 == "deb" { line = $0; sub(/\[[^]]*\]/, "", line); split(line, field)
                       if (field[2] ~ /debian/) { $1 = "deb-src"; print } }' "$@"
}
deb822_to_source_stanzas() { # the Debian archive's deb822 stanzas of type "deb", as "deb-src"
    awk '
        function flush() {
            if (n && binary && enabled && uris ~ /debian/) {
                print "Types: deb-src"
                for (i = 1; i <= n; i++) print kept[i]
                print ""
            }
            n = 0; binary = 0; enabled = 1; uris = ""
        }
        BEGIN { enabled = 1 }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        {
            field = tolower($1)
            if (field == "types:") { for (i = 2; i <= NF; i++) if ($i == "deb") binary = 1; next }
            if (field == "enabled:" && tolower($2) == "no") enabled = 0
            if (field == "uris:") uris = $0
            kept[++n] = $0
        }
        END { flush() }
    ' "$@"
}
update_source_index() {
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    local file
    {
        if [ -f /etc/apt/sources.list ]; then oneline_to_source_lines /etc/apt/sources.list; fi
        for file in /etc/apt/sources.list.d/*.list; do
            if [ -f "$file" ]; then oneline_to_source_lines "$file"; fi
        done
    } > "$apt_dir/sources.list"
    for file in /etc/apt/sources.list.d/*.sources; do
        if [ -f "$file" ]; then deb822_to_source_stanzas "$file"; fi
    done > "$apt_dir/sources.list.d/debian-src.sources"
    if ! grep -q . "$apt_dir/sources.list" "$apt_dir/sources.list.d/debian-src.sources"; then
        echo "No Debian archive among the apt sources of this machine" >&2
        exit 1
    fi
    apt-get "${apt_options[@]}" update -qq
}
newest_source_version() {
    apt-cache "${apt_options[@]}" showsrc --only-source "$1" | awk '/^Version:/ { print $2 }' | {
        local newest="" version
        while read -r version; do
            if [ -z "$newest" ] || dpkg --compare-versions "$version" gt "$newest"; then newest=$version; fi
        done
        echo "$newest"
    }
}

# ---- The recipe: everything below that starts with recipe_ goes into the cache key.
recipe_cross_settings() { # NAME VALUE lines, given on the command line and written into the toolchain file
    cat <<EOF
CMAKE_SYSTEM_NAME Windows
CMAKE_SYSTEM_PROCESSOR x86_64
CMAKE_C_COMPILER $triplet-gcc-posix
CMAKE_CXX_COMPILER $triplet-g++-posix
CMAKE_RC_COMPILER $triplet-windres
CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER
CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY
CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY
CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY
EOF
}
recipe_cross_arguments() {
    local name value
    while read -r name value; do
        echo "-D$name=$value"
    done < <(recipe_cross_settings)
    echo "-DCMAKE_FIND_ROOT_PATH=$mingw_root"
}
recipe_toolchain_file() { # relocatable: the dependencies are found beside the file itself
    local name value
    echo "# Cross-compiling for 64-bit Windows with Debian's mingw-w64 and the dependencies beside this file."
    while read -r name value; do
        echo "set($name \"$value\")"
    done < <(recipe_cross_settings)
    echo "list(APPEND CMAKE_FIND_ROOT_PATH \"$mingw_root\" \"\${CMAKE_CURRENT_LIST_DIR}\")"
}
recipe_unpack() { # recipe_unpack PACKAGE VERSION: Debian's source with Debian's patches, then ours, if any
    local package=$1 version=$2 patch
    (cd "$cache/sources" && apt-get "${apt_options[@]}" source -qq --download-only "$package=$version")
    rm -rf "$work/$package"
    # Without debian-keyring it warns that it cannot check the signature; apt has checked the files already.
    dpkg-source -x "$cache/sources/${package}_${version#*:}.dsc" "$work/$package" > "$work/$package-unpack.log" 2>&1 \
        || { cat "$work/$package-unpack.log"; exit 1; }
    for patch in "$root/packaging/windows/patches/$package"/*.patch; do
        if [ -f "$patch" ]; then patch -d "$work/$package" -p1 --forward < "$patch"; fi
    done
}
recipe_libdeflate() {
    local prefix="$deps/libdeflate"
    make -C "$work/libdeflate" -j"$jobs" CC=$triplet-gcc-posix AR=$triplet-ar PREFIX="$prefix" \
        DESTDIR="$stage" install
    # Windows looks for DLLs beside the program or on PATH, and the linker takes "-ldeflate" as libdeflate.dll.a.
    mkdir -p "$stage$prefix/bin"
    mv "$stage$prefix/lib/libdeflate.dll" "$stage$prefix/bin/"
    cp "$work/libdeflate/libdeflate.lib" "$stage$prefix/lib/libdeflate.dll.a"
}
recipe_libzip() {
    local prefix="$deps/libzip"
    cmake -S "$work/libzip" -B "$work/libzip-build" -G Ninja $(recipe_cross_arguments) \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON \
        -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
        -DENABLE_OPENSSL=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
        -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
    cmake --build "$work/libzip-build" -j"$jobs"
    DESTDIR="$stage" cmake --install "$work/libzip-build"
}
recipe_qt_configure() {
    # Direct2D stays on: without it the windows platform plugin does not link. Debian's tarball has no wintab,
    # hence no tablet events. "INPUT_opengl=no" rather than the feature alone, which leaves dynamic OpenGL on.
    # Debian keeps the host Qt's CMake packages in the multiarch folder, which a Windows target does not search.
    cmake -S "$work/qt6-base" -B "$work/qt-build" -G Ninja $(recipe_cross_arguments) \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
        -DCMAKE_INSTALL_PREFIX="$deps/qt" \
        -DINPUT_opengl=no -DFEATURE_tabletevent=OFF \
        -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_zstd=OFF \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
}
recipe_qt_build() {
    cmake --build "$work/qt-build" -j"$jobs"
}
recipe_qt_install() {
    DESTDIR="$stage" cmake --install "$work/qt-build" > /dev/null
    recipe_toolchain_file > "$stage$deps/mingw-w64.cmake"
    # qt-cmake reads this beside Qt's own toolchain file: the project then finds the other dependencies too.
    echo 'include("${CMAKE_CURRENT_LIST_DIR}/../../../../mingw-w64.cmake")' \
        > "$stage$deps/qt/lib/cmake/Qt6/qt.toolchain.extra.cmake"
}
# ---- End of the recipe.

recipe_hash() {
    {
        declare -f $(compgen -A function recipe_)
        if [ -d "$root/packaging/windows/patches" ]; then
            find "$root/packaging/windows/patches" -type f -name '*.patch' | LC_ALL=C sort | xargs -r cat
        fi
    } | sha256sum | cut -c1-16
}
package_version() {
    dpkg-query -W -f='${Version}' "$1"
}
compute_key() {
    qt_version="$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools)" # the host tools must be the same Qt
    libzip_version="$(newest_source_version libzip)"
    libdeflate_version="$(newest_source_version libdeflate)"
    if [ -z "$libzip_version" ] || [ -z "$libdeflate_version" ]; then
        echo "The source index names no libzip or no libdeflate" >&2
        exit 1
    fi
    key_text="$(
        echo "qt6-base $qt_version"
        echo "libzip $libzip_version"
        echo "libdeflate $libdeflate_version"
        for package in g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
                       mingw-w64-x86-64-dev libz-mingw-w64-dev cmake; do
            echo "$package $(package_version "$package")"
        done
        echo "compiler $($triplet-g++-posix -dumpfullversion) $($triplet-g++-posix -dumpmachine)"
        echo "recipe $(recipe_hash)"
    )"
    key="$(echo "$key_text" | sha256sum | cut -c1-16)"
    deps="$cache/$key"
    partial="$cache/$key.partial"
    work="$partial/work"
    stage="$partial/stage"
    echo "$key_text" | sed 's/^/  /'
    echo "  key $key: $deps"
}

fetch_sources() {
    mkdir -p "$cache/sources" "$work"
    recipe_unpack libdeflate "$libdeflate_version"
    recipe_unpack libzip "$libzip_version"
    recipe_unpack qt6-base "$qt_version"
}
publish_dependencies() {
    echo "$key_text" > "$stage$deps/key.txt"
    touch "$stage$deps/complete"
    mv -T "$stage$deps" "$deps"
    rm -rf "$partial"
}

wine_path() { # the folders of the DLLs that the programs load, as Wine's search path
    local folders=(
        "$deps/qt/bin" "$deps/libzip/bin" "$deps/libdeflate/bin" "$mingw_root/lib"
        "/usr/lib/gcc/$triplet/$($triplet-g++-posix -dumpversion)"
    )
    local IFS=';'
    echo "${folders[*]/#/Z:}"
}
write_wine_wrapper() {
    mkdir -p "$build"
    cat > "$build/wine-run" <<EOF
#!/bin/sh
# Runs a Windows program of this build under Wine. Wine hands no QT_* variable to a Windows program, but passes
# WINEQT_* ones on without the WINE prefix.
export WINEPREFIX="\${WINEPREFIX:-$build/wineprefix}"
export WINEPATH="\${WINEPATH:-$(wine_path)}"
export WINEDEBUG="\${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="\${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEQT_QPA_PLATFORM="\${WINEQT_QPA_PLATFORM:-offscreen}"
export WINEQT_QPA_FONTDIR="\${WINEQT_QPA_FONTDIR:-/usr/share/fonts/truetype/dejavu}"
export WINEQT_FORCE_STDERR_LOGGING=1
# Wine's server and services, started by the first program, keep that program's output open for as long as they
# run; a caller that reads it through a pipe (ctest) would wait for them. Through a file they hold nothing of it.
if [ -p /dev/stdout ] || [ -p /dev/stderr ]; then
    output="\$(mktemp)"
    status=0
    wine "\$@" > "\$output" 2>&1 < /dev/null || status=\$?
    cat "\$output"
    rm -f "\$output"
    exit \$status
fi
exec wine "\$@"
EOF
    chmod +x "$build/wine-run"
}
prepare_wine_prefix() {
    if [ ! -f "$build/wineprefix/system.reg" ]; then
        mkdir -p "$build/wineprefix"
        # No Mono or Gecko: nothing here needs them, and their installers would want to download.
        { WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i &&
          WINEPREFIX="$build/wineprefix" wineserver -w; } > "$build/wineboot.log" 2>&1 \
            || { cat "$build/wineboot.log"; exit 1; }
    fi
}
configure_project() {
    # A build folder configured against other dependencies starts over: its cache names their paths.
    if [ -f "$build/CMakeCache.txt" ] && [ "$(cat "$build/dependencies" 2>/dev/null)" != "$deps" ]; then
        rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
    fi
    echo "$deps" > "$build/dependencies"
    # pkg-config sees the Windows libraries only, never the machine's own.
    PKG_CONFIG_LIBDIR="$deps/libzip/lib/pkgconfig:$deps/libdeflate/lib/pkgconfig" PKG_CONFIG_PATH= \
    PKG_CONFIG_SYSROOT_DIR= \
    "$deps/qt/bin/qt-cmake" -S "$root" -B "$build" -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE="$build_type" \
        -DCMAKE_PREFIX_PATH="$deps/libzip;$deps/libdeflate" \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$build/wine-run" > "$build/configure.log" \
        || { cat "$build/configure.log"; exit 1; }
}
build_project() {
    cmake --build "$build" -j"$jobs"
}

run_step "Debian packages" install_packages
run_step "Debian source index" update_source_index
run_step "Cache key" compute_key
mkdir -p "$cache"
exec 9> "$cache/$key.lock"
if ! flock -n 9; then
    echo "Waiting for another build of the same dependencies"
    flock 9
fi
if [ -f "$deps/complete" ]; then
    echo "=== Dependencies: reusing $deps"
else
    rm -rf "$deps" "$partial"
    # The logs go with the dependencies into the cache.
    logs="$stage$deps/logs"
    mkdir -p "$work" "$logs"
    run_step "Fetching and unpacking sources" logged "$logs/sources.log" fetch_sources
    run_step "libdeflate" logged "$logs/libdeflate.log" recipe_libdeflate
    run_step "libzip" logged "$logs/libzip.log" recipe_libzip
    run_step "Qt configure" logged "$logs/qt-configure.log" recipe_qt_configure
    run_step "Qt build" logged "$logs/qt-build.log" recipe_qt_build
    run_step "Qt install" logged "$logs/qt-install.log" recipe_qt_install
    run_step "Publishing the dependencies" publish_dependencies
fi
flock -u 9

run_step "Wine prefix" prepare_wine_prefix
write_wine_wrapper
run_step "Project configure" configure_project
run_step "Project build" build_project
test -f "$build/bin/ZLA-Manager.exe"
echo "Program: $build/bin/ZLA-Manager.exe"
echo "Qt: $deps/qt  libzip: $deps/libzip  libdeflate: $deps/libdeflate  zlib: $mingw_root"
echo "DLL folders (WINEPATH): $(wine_path)"
echo "Run one under Wine: $build/wine-run $build/tests/test_ansitext.exe"
print_timings
