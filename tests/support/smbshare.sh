#!/usr/bin/env bash
# A real SMB share for tests: Samba on a loopback address, mounted through FUSE
# (smbnetfs over libsmbclient), so no CIFS kernel module is needed.
#
#   smbshare.sh start   STATE-DIR   prints the mounted share root (STATE-DIR/mnt)
#   smbshare.sh offline STATE-DIR   server gone: accesses below mnt fail (EIO)
#   smbshare.sh online  STATE-DIR   server back: accesses work again
#   smbshare.sh stop    STATE-DIR   unmount and end every process; idempotent
#
# STATE-DIR/export is the folder the server exports. Exit 77 from start means
# "no SMB share possible here" so that tests can skip.
set -u
export PATH="/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:${PATH:-}"
export LC_ALL=C

SHARE=library
# Shared by all instances: each one needs an address of its own, because
# libsmbclient always dials port 445.
REGISTRY=/tmp/zla-smbshare.d
WAIT=20

say() { echo "smbshare: $*" >&2; }
skip() { echo "SMB-Freigabe nicht verfügbar: $*" >&2; exit 77; }
fail() { echo "smbshare: $*" >&2; exit 1; }

usage() {
    echo "usage: $0 start|offline|online|stop STATE-DIR" >&2
    exit 2
}

[ $# -eq 2 ] || usage
CMD=$1
# Resolved, since /proc/self/mountinfo names mounts by their real paths.
S=$(readlink -m -- "$2") || usage
LINK=$S/.smb # internals, or a link to them: see internal_dir
I=$(readlink -m -- "$LINK")

now_ms() { date +%s%3N; }

# Zombies count as gone: kill -0 still succeeds on them.
alive() {
    local st
    [ -n "${1:-}" ] && read -r st 2>/dev/null <"/proc/$1/stat" || return 1
    st=${st##*) }
    [ "${st%% *}" != Z ]
}

has_arg() { # PID NEEDLE: NEEDLE occurs in the process' arguments
    local args
    args=$(tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline") && [[ $args == *"$2"* ]]
}

# True while a live process of the group runs with NEEDLE in its arguments.
group_alive() {
    local pgid=$1 needle=$2 p st f
    for p in /proc/[0-9]*; do
        read -r st 2>/dev/null <"$p/stat" || continue
        read -r -a f <<<"${st##*) }"
        [ "${f[0]}" != Z ] && [ "${f[2]}" = "$pgid" ] || continue
        has_arg "${p#/proc/}" "$needle" && return 0
    done
    return 1
}

# End a process group, checking first that its leader is ours (pids get reused).
end_group() {
    local pgid=$1 needle=$2 t
    [ -n "$pgid" ] || return 0
    group_alive "$pgid" "$needle" || return 0
    kill -TERM -- "-$pgid" 2>/dev/null
    t=$(($(now_ms) + 5000))
    while group_alive "$pgid" "$needle" && [ "$(now_ms)" -lt "$t" ]; do sleep 0.05; done
    if group_alive "$pgid" "$needle"; then
        kill -KILL -- "-$pgid" 2>/dev/null
        t=$(($(now_ms) + 5000))
        while group_alive "$pgid" "$needle" && [ "$(now_ms)" -lt "$t" ]; do sleep 0.05; done
    fi
    ! group_alive "$pgid" "$needle"
}

# mountinfo escapes blanks as octal; compare in that form.
mounted() {
    local esc
    esc=$(printf '%s' "$1" | sed -e 's/\\/\\134/g' -e 's/ /\\040/g' -e 's/\t/\\011/g')
    awk -v m="$esc" '$5 == m { f = 1 } END { exit !f }' /proc/self/mountinfo
}

# Listening on ADDR:445 (or on every address) per /proc/net/tcp*.
port_taken() {
    local a=$1 hex
    hex=$(IFS=.; set -- $a; printf '%02X%02X%02X%02X' "$4" "$3" "$2" "$1")
    awk -v h="$hex" '$4 == "0A" && ($2 == h ":01BD" || $2 == "00000000:01BD" ||
        $2 == "00000000000000000000000000000000:01BD" ||
        $2 == "0000000000000000FFFF0000" h ":01BD") { f = 1 } END { exit !f }' \
        /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

with_lock() {
    mkdir -p "$REGISTRY" || return 1
    exec 9>"$REGISTRY/lock" || return 1
    flock -w 300 9
}

need_packages() {
    local pkgs=()
    command -v smbd >/dev/null || pkgs+=(samba)
    command -v smbnetfs >/dev/null || pkgs+=(smbnetfs)
    command -v fusermount >/dev/null || command -v fusermount3 >/dev/null || pkgs+=(fuse3)
    [ ${#pkgs[@]} -eq 0 ] && return 0
    command -v apt-get >/dev/null || { REASON="apt-get fehlt, ${pkgs[*]} nicht installierbar"; return 1; }
    say "installing ${pkgs[*]}"
    local apt=(timeout 600 apt-get -y -q --no-install-recommends -o DPkg::Lock::Timeout=120)
    # A fresh machine may have no package lists yet.
    if ! DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "${pkgs[@]}" >>"$REGISTRY/apt.log" 2>&1; then
        timeout 300 apt-get -q -o DPkg::Lock::Timeout=120 update >>"$REGISTRY/apt.log" 2>&1
        DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "${pkgs[@]}" >>"$REGISTRY/apt.log" 2>&1 ||
            { REASON="Installation von ${pkgs[*]} gescheitert (siehe $REGISTRY/apt.log)"; return 1; }
    fi
    command -v smbd >/dev/null && command -v smbnetfs >/dev/null ||
        { REASON="smbd oder smbnetfs nach der Installation nicht gefunden"; return 1; }
}

# Samba's unix sockets live below its dirs and must fit in 108 bytes; a long
# state dir gets its internals in a short folder, linked from STATE-DIR/.smb.
internal_dir() {
    [ -L "$LINK" ] && [ ! -d "$LINK" ] && rm -f "$LINK"
    if [ ! -d "$LINK" ]; then
        if [ ${#S} -le 60 ]; then
            mkdir -p "$LINK" || return 1
        else
            local d
            d=$(mktemp -d /tmp/smbshare.XXXXXX) && ln -s "$d" "$LINK" || return 1
        fi
    fi
    I=$(readlink -m -- "$LINK")
}

# An address reserved by a state dir that still claims it stays taken, even
# while that share is offline.
pick_addr() {
    local i a owner
    for i in $(seq 2 254); do
        a=127.0.0.$i
        if [ -f "$REGISTRY/$a" ]; then
            owner=$(cat "$REGISTRY/$a" 2>/dev/null)
            [ "$owner" != "$S" ] && [ "$(cat "$owner/.smb/addr" 2>/dev/null)" = "$a" ] && continue
        fi
        port_taken "$a" && continue
        echo "$S" >"$REGISTRY/$a"
        echo "$a"
        return 0
    done
    return 1
}

write_configs() {
    local a=$1
    mkdir -p "$I"/{run,lock,state,cache,private,log,fuse} "$I/home/.smb" \
        "$I"/client/{lock,state,cache} "$S/export" "$S/mnt" || return 1
    cat >"$I/smb.conf" <<EOF
[global]
    server role = standalone server
    workgroup = WORKGROUP
    netbios name = ZLATESTSHARE
    disable netbios = yes
    interfaces = $a/8
    bind interfaces only = yes
    smb ports = 445
    server min protocol = SMB2_02
    pid directory = $I/run
    lock directory = $I/lock
    state directory = $I/state
    cache directory = $I/cache
    private dir = $I/private
    ncalrpc dir = $I/run/ncalrpc
    log file = $I/log/smbd.log
    max log size = 2000
    passdb backend = tdbsam:$I/private/passdb.tdb
    usershare path =
    map to guest = Bad User
    rpc start on demand helpers = no
    load printers = no
    printing = bsd
    printcap name = /dev/null
    disable spoolss = yes
[$SHARE]
    path = $S/export
    read only = no
    guest ok = yes
    force user = root
    force group = root
    create mask = 0644
    directory mask = 0755
    map archive = no
EOF
    # libsmbclient reads \$HOME/.smb/smb.conf; keep its files out of /var too.
    cat >"$I/home/.smb/smb.conf" <<EOF
[global]
    workgroup = WORKGROUP
    disable netbios = yes
    name resolve order = host
    client min protocol = SMB2_02
    lock directory = $I/client/lock
    state directory = $I/client/state
    cache directory = $I/client/cache
    pid directory = $I/client/lock
EOF
    # smbnetfs reports a fixed free space (0 unless told): take the server disk's.
    local pages
    pages=$(df --output=avail -B 4096 "$S/export" 2>/dev/null | tail -n 1 | tr -dc 0-9)
    # Names are UTF-8 whatever the caller's locale (umlauts fail otherwise).
    # Short negative cache (turning it off hangs smbnetfs 0.6.3 at mount): a share
    # back online must answer at once.
    cat >"$I/home/.smb/smbnetfs.conf" <<EOF
local_charset "UTF-8"
samba_charset "UTF-8"
smb_query_browsers "false"
use_libsecret "false"
neg_cache_timeout 100
stat_workaround_enable_default_entries "false"
stat_workaround_depth 0
config_update_period 0
smb_timeout 5000
reply_timeout 15
free_space_size ${pages:-262144}
auth "guest" ""
host $a visible=true
EOF
    chmod 600 "$I/home/.smb/smbnetfs.conf" # smbnetfs ignores auth otherwise
    echo "$a" >"$I/addr"
}

smbd_pid() { cat "$I/run/smbd.pid" 2>/dev/null; }

start_smbd() {
    local a t
    a=$(cat "$I/addr")
    rm -f "$I/run/smbd.pid"
    # Daemon mode: its own session, so the whole server is one process group.
    smbd -D -s "$I/smb.conf" </dev/null >>"$I/log/smbd.out" 2>&1 9>&- ||
        { REASON="smbd startet nicht: $(cat "$I/log/smbd.out" "$I/log/smbd.log" 2>/dev/null | grep -v '^\s*$' | tail -n 1 | sed 's/^ *//')"; return 1; }
    t=$(($(now_ms) + WAIT * 1000))
    while [ "$(now_ms)" -lt "$t" ]; do
        if port_taken "$a" && alive "$(smbd_pid)"; then
            return 0
        fi
        if [ -f "$I/run/smbd.pid" ] && ! alive "$(smbd_pid)"; then
            break
        fi
        sleep 0.05
    done
    REASON="smbd lauscht nicht auf $a:445: $(grep -v '^\s*$' "$I/log/smbd.log" 2>/dev/null | tail -n 1 | sed 's/^ *//')"
    return 1
}

stop_smbd() {
    end_group "$(smbd_pid)" "$I/smb.conf"
}

smbnetfs_pid() { cat "$I/smbnetfs.pid" 2>/dev/null; }

mount_client() {
    local a p t
    a=$(cat "$I/addr")
    timeout "$WAIT" env HOME="$I/home" smbnetfs "$I/fuse" \
        -o "config=$I/home/.smb/smbnetfs.conf,log_file=$I/log/smbnetfs.log" \
        -o hard_remove,big_writes,attr_timeout=0,entry_timeout=0,negative_timeout=0 \
        </dev/null >>"$I/log/smbnetfs.out" 2>&1 9>&- ||
        { REASON="smbnetfs mountet nicht: $(tail -n 1 "$I/log/smbnetfs.out" 2>/dev/null)"; return 1; }
    # libfuse daemonised it into its own session; remember that leader.
    local st f
    for p in /proc/[0-9]*; do
        p=${p#/proc/}
        read -r st 2>/dev/null <"/proc/$p/stat" || continue
        read -r -a f <<<"${st##*) }"
        [ "${f[3]}" = "$p" ] && has_arg "$p" "config=$I/home/.smb/smbnetfs.conf" && echo "$p" >"$I/smbnetfs.pid"
    done
    wait_share "$I/fuse/$a/$SHARE" ok || { REASON="Freigabe über smbnetfs nicht erreichbar"; return 1; }
    # Tests see the share root itself at STATE-DIR/mnt.
    if ! mounted "$S/mnt"; then
        timeout 10 mount --bind "$I/fuse/$a/$SHARE" "$S/mnt" ||
            { REASON="mount --bind nach $S/mnt gescheitert"; return 1; }
    fi
}

unmount_client() {
    if mounted "$S/mnt"; then
        timeout 10 umount "$S/mnt" 2>/dev/null || timeout 10 umount -l "$S/mnt" 2>/dev/null
    fi
    if mounted "$I/fuse"; then
        timeout 10 fusermount -u "$I/fuse" 2>/dev/null || timeout 10 fusermount3 -u "$I/fuse" 2>/dev/null ||
            timeout 10 umount -l "$I/fuse" 2>/dev/null
    fi
    end_group "$(smbnetfs_pid)" "$I/home/.smb/smbnetfs.conf"
    rm -f "$I/smbnetfs.pid"
}

# wait_share DIR ok|gone: until listing DIR succeeds (or fails), bounded.
wait_share() {
    local dir=$1 want=$2 t
    t=$(($(now_ms) + WAIT * 1000))
    while :; do
        if timeout 10 ls -- "$dir" >/dev/null 2>&1; then
            [ "$want" = ok ] && return 0
        else
            [ "$want" = gone ] && return 0
        fi
        [ "$(now_ms)" -lt "$t" ] || return 1
        sleep 0.1
    done
}

do_stop() {
    [ -d "$I" ] || { mounted "$S/mnt" && timeout 10 umount -l "$S/mnt"; return 0; }
    unmount_client
    stop_smbd || say "smbd did not end"
    local a
    a=$(cat "$I/addr" 2>/dev/null)
    rm -f "$I/addr"
    if [ -n "$a" ] && [ "$(cat "$REGISTRY/$a" 2>/dev/null)" = "$S" ]; then
        rm -f "$REGISTRY/$a"
    fi
    if [ -L "$LINK" ]; then
        rm -rf -- "$I" && rm -f "$LINK"
    fi
    return 0
}

do_start() {
    REASON=""
    [ "$(id -u)" = 0 ] || skip "braucht root (Pakete, FUSE, Port 445)"
    [ -c /dev/fuse ] || skip "/dev/fuse fehlt"
    with_lock || skip "Sperre $REGISTRY/lock nicht zu bekommen"
    need_packages || skip "$REASON"
    do_stop
    mkdir -p "$S" && internal_dir || skip "Zustandsordner $S nicht anzulegen"
    local a
    a=$(pick_addr) || { do_stop; skip "keine freie Loopback-Adresse mit Port 445"; }
    write_configs "$a" || { do_stop; skip "Konfiguration nicht zu schreiben"; }
    if ! start_smbd; then
        local r=$REASON
        do_stop
        skip "$r"
    fi
    flock -u 9
    if ! mount_client; then
        local r=$REASON
        do_stop
        skip "$r"
    fi
    echo "$S/mnt"
}

do_offline() {
    [ -f "$I/addr" ] || fail "$S is not started"
    stop_smbd || fail "smbd did not end"
    wait_share "$S/mnt" gone || fail "share still answers after smbd ended"
}

do_online() {
    [ -f "$I/addr" ] || fail "$S is not started"
    REASON=""
    if ! alive "$(smbd_pid)"; then
        start_smbd || fail "$REASON"
    fi
    if ! mounted "$S/mnt" || ! alive "$(smbnetfs_pid)"; then
        unmount_client
        mount_client || fail "$REASON"
    fi
    wait_share "$S/mnt" ok || fail "share does not answer again"
}

case $CMD in
start) do_start ;;
offline) do_offline ;;
online) do_online ;;
stop) do_stop ;;
*) usage ;;
esac
