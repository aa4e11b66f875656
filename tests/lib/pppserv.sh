# Shell helpers for the dial-in servers' tests (PPTP and PPPoE server).
# Source after tests/lib/common.sh, inside the sandbox.

# as_pppd SCRIPT PID PEER IFNAME REMOTE [SECONDS SENT RECEIVED]: runs a
# connection script the way pppd does: an environment holding only the
# link's variables (no PATH), and the arguments "IFNAME TTY SPEED LOCAL
# REMOTE IPPARAM".
as_pppd() {
    local script=$1 pid=$2 peer=$3 ifname=$4 remote=$5
    env -i PPPD_PID="$pid" PEERNAME="$peer" IFNAME="$ifname" IPLOCAL=192.168.1.1 \
        IPREMOTE="$remote" CONNECT_TIME="${6:-}" BYTES_SENT="${7:-}" BYTES_RCVD="${8:-}" \
        "$script" "$ifname" /dev/pts/9 115200 192.168.1.1 "$remote" "$remote"
}

# jffs_mount: /jffs as a mounted flash file system (inside the sandbox).
jffs_mount() {
    mkdir -p /jffs
    mount -t tmpfs -o mode=0755 jffs /jffs
}

# peer_names: peer names a dialling client may pick, hostile to patterns,
# the shell and whitespace-separated files.
peer_names=(1 11 'ann lee' '.*' '$(touch /tmp/canary)' '-x' '*' 'a/d;e touch /tmp/canary;/' "o'brien\"")
