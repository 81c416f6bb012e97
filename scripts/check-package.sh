#!/usr/bin/env bash
# The Debian package on a fresh machine: builds it (cpack), makes a minimal Debian of this machine's release in a
# folder (debootstrap), installs the package there with apt, starts the program with its desktop entry's command,
# purges the package and checks that nothing of it is left: none of its files, nothing named after it, not the
# settings and logs the program keeps beside itself. Needs root and a built tree (scripts/build.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh" debootstrap
if [ "$(id -u)" -ne 0 ]; then
    echo "check-package.sh needs root for debootstrap and chroot" >&2
    exit 1
fi

(cd "$build" && cpack > /dev/null)
package="$(ls -t "$build"/zla-manager_*.deb | head -n 1)"
fresh="$build/package-check"
rm -rf "$fresh"
mkdir -p "$fresh"
fresh_root=""
# Every process whose root is the fresh Debian, whichever group it is in: "PID command" a line.
left_running() {
    local process root_dir
    for process in /proc/[0-9]*; do
        root_dir="$(readlink "$process/root" 2> /dev/null)" || continue
        if [ "$root_dir" = "$fresh_root" ]; then
            echo "${process#/proc/} $(tr '\0' ' ' < "$process/cmdline" 2> /dev/null)"
        fi
    done
}
cleanup() {
    # A check that stopped half-way leaves nothing running in the folder it deletes next time.
    left_running | while read -r process _; do kill -KILL "$process" 2> /dev/null || true; done
    if mountpoint -q "$fresh/root/proc"; then umount "$fresh/root/proc"; fi
}
trap cleanup EXIT

. /etc/os-release
echo "Package: a fresh $PRETTY_NAME"
debootstrap --variant=minbase "$VERSION_CODENAME" "$fresh/root" http://deb.debian.org/debian > "$fresh/debootstrap.log"
fresh_root="$(cd "$fresh/root" && pwd -P)" # as /proc/<pid>/root names it
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    cp /etc/apt/sources.list.d/debian.sources "$fresh/root/etc/apt/sources.list.d/"
fi
in_root() { chroot "$fresh/root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
in_root apt-get update -qq > /dev/null

echo "Package: apt install ./$(basename "$package")"
cp "$package" "$fresh/root/tmp/"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "/tmp/$(basename "$package")" > "$fresh/install.log"
# The package's own files; the folders it shares with others (/usr/share, ...) stay, of course.
in_root dpkg -L zla-manager | grep -E '^/opt/zla-manager|zla-manager[^/]*$' > "$fresh/owned"
command="$(sed -n 's/^Exec=//p' "$fresh/root/usr/share/applications/zla-manager.desktop")"
echo "Package: starting the desktop entry's command: $command"
mount -t proc proc "$fresh/root/proc" 2> /dev/null || true
# In a session of its own, so that its PID is the group of the program and of everything it starts; through
# in_root it would run under a subshell that a kill ends in its place.
setsid chroot "$fresh/root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    QT_QPA_PLATFORM=offscreen $command > "$fresh/program.log" 2>&1 &
program=$!
sleep 5
if ! kill -0 "$program" 2> /dev/null; then
    echo "Package: the program ended at once" >&2
    cat "$fresh/program.log" >&2
    exit 1
fi
sed 's/^/Package: the program said: /' "$fresh/program.log"
kill -TERM -- "-$program" 2> /dev/null || true
for _ in $(seq 50); do
    [ -z "$(left_running)" ] && break
    sleep 0.2
done
running="$(left_running)"
if [ -n "$running" ]; then
    echo "Package: still running in $fresh/root 10 s after SIGTERM to the program's group:" >&2
    printf '%s\n' "$running" >&2
    exit 1
fi
wait "$program" 2> /dev/null || true
echo "Package: the program has ended, nothing of it runs any more"
cleanup

# What a user's run leaves beside the program once the settings are saved and something failed.
printf '[PATHS]\r\nBackupPath=/srv/zla/Sicherung\r\n' > "$fresh/root/opt/zla-manager/KOBManager.INI"
printf 'Start: 13.12.2026 09:00:00\r\n' > "$fresh/root/opt/zla-manager/ERROR_2026-12-13_09-00-00.log"
echo "Package: apt purge zla-manager"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zla-manager > "$fresh/purge.log"
in_root env DEBIAN_FRONTEND=noninteractive apt-get autoremove --purge -y -qq > "$fresh/autoremove.log"
rm -f "$fresh/root/tmp/$(basename "$package")"
left="$(while read -r path; do if [ -e "$fresh/root$path" ]; then echo "$path"; fi; done < "$fresh/owned")"
named="$(cd "$fresh/root" && find . -xdev \( -iname '*zla*' -o -iname 'KOBManager*' \) -print)"
running="$(left_running)"
if [ -n "$left$named$running" ]; then
    echo "Package: left behind after the purge:" >&2
    printf '%s\n' "$left" "$named" "$running" | sed '/^$/d' >&2
    exit 1
fi
echo "Package: installed, started and purged without a trace"
rm -rf "$fresh"
