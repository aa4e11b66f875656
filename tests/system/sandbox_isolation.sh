#!/bin/bash
# The sandbox leaves the machine as it was: kernel settings, files, mounts,
# network, hostname and processes changed inside are unchanged outside; and
# inside, the installed program answers at its real paths, process 1 reaps
# orphans and stubs record their calls.
source "${SRC_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}/tests/lib/common.sh" || exit 1

SANDBOX=$SRC_DIR/tests/sandbox
probe=sbxp$$            # a process name unique to this run (comm is 15 chars)

proc_named() { grep -lx "$1" /proc/[0-9]*/comm >/dev/null 2>&1; }

# ---- inside the sandbox ----
inside() {
    local name=$1 host_swappiness=$2
    # Kernel settings: the writes land in private copies.
    local swap=$(((host_swappiness + 7) % 100))
    echo "$swap" >/proc/sys/vm/swappiness
    check_eq "vm setting written inside" "$swap" "$(cat /proc/sys/vm/swappiness)"
    echo 17 >/proc/sys/kernel/panic
    echo 1 >/proc/sys/net/ipv4/ip_forward
    check_eq "network setting written inside" 1 "$(cat /proc/sys/net/ipv4/ip_forward)"

    # Files and mount points land in the layer.
    mkdir -p /jffs/nvram && echo kept >/jffs/marker
    echo probe >/etc/sandbox_isolation_probe
    mkdir -p /mnt/sbxprobe && mount -t tmpfs probe /mnt/sbxprobe
    check "files written inside" test -f /jffs/marker -a -f /etc/sandbox_isolation_probe

    hostname sbx-isolation
    check_eq "hostname set inside" sbx-isolation "$(uname -n)"

    ip link add "sbxbr$name" type bridge && ip link set "sbxbr$name" up
    check "bridge made inside" ip link show "sbxbr$name"
    echo 3000 >"/sys/class/net/sbxbr$name/bridge/ageing_time"
    check_eq "the sandbox's own devices are writable in /sys" 3000 \
        "$(cat "/sys/class/net/sbxbr$name/bridge/ageing_time")"
    # Written back unchanged, so even a failure here would change nothing.
    local ksm=/sys/kernel/mm/ksm/pages_to_scan
    if [[ -f $ksm ]]; then
        check_not "the rest of /sys is read-only" sh -c "cat $ksm >$ksm"
    else
        skip_check "the rest of /sys is read-only" "no $ksm here"
    fi

    # Kill by name: only the sandbox's process of that name is seen.
    cp /bin/sleep "/tmp/$name"
    "/tmp/$name" 300 &
    local mine=$!
    wait_for 3 pidof "$name"  # until the background child has run exec
    check_eq "pidof sees only the sandbox's process" "$mine" "$(pidof "$name")"
    if command -v killall >/dev/null; then killall "$name"; else pkill -x "$name"; fi
    check "killed by name inside" wait_for 5 eval "! proc_named $name"
    wait "$mine" 2>/dev/null

    # A daemon left running: it must end with the sandbox.
    setsid "/tmp/$name" 300 </dev/null >/dev/null 2>&1 &

    # Process 1 reaps an orphan, so no zombie lingers.
    cp /bin/sleep "/tmp/orphan$name"
    sh -c "/tmp/orphan$name 0.2 & exit 0"
    check "orphan reaped by process 1" wait_for 5 eval "! proc_named orphan$name"

    # The installed program, not the machine's own.
    check "/usr/sbin/service is the installed one" cmp /usr/sbin/service "$INSTALL_ROOT/sbin/service"
    check "/sbin/service is the installed one" cmp /sbin/service "$INSTALL_ROOT/sbin/service"
    check "nvram is installed" test -x /sbin/nvram

    # Stubs record their argument vector; .rc and .out files steer them.
    sbxstub -a "two words" x
    echo 3 >/run/sandbox/stubs/sbxstub.rc
    echo canned >/run/sandbox/stubs/sbxstub.out
    local out rc=0
    out=$(sbxstub again) || rc=$?
    check_eq "stub exit status from .rc" 3 "$rc"
    check_eq "stub output from .out" canned "$out"
    check_eq "stub calls recorded" $'sbxstub -a two words x\nsbxstub again' "$(calls)"
    : >/run/sandbox/stubs/sbxstub.stdin
    printf 'line 1\nline 2\n' | sbxstub fed >/dev/null
    check_file_eq "stub input kept in .stdin" /run/sandbox/stubs/sbxstub.stdin $'line 1\nline 2\n'

    # Capabilities that reach past the namespaces are gone.
    local bnd
    bnd=$(awk '/^CapBnd/ {print $2}' /proc/self/status)
    check_eq "no module loading (cap_sys_module)" 0 $(((16#$bnd >> 16) & 1))
    check_eq "no clock setting (cap_sys_time)" 0 $(((16#$bnd >> 25) & 1))
    check_not "the machine's sysrq trigger is read-only" sh -c 'echo h >/proc/sysrq-trigger'
    finish
}

if [[ ${1:-} == inside ]]; then
    shift
    inside "$@"
fi

# ---- on the machine: state before ----
((EUID == 0)) || skip "the sandbox needs root"
[[ -d ${INSTALL_ROOT:-$SRC_DIR/build/root} ]] || skip "no install tree"
[[ -e /jffs ]] && skip "this machine has a /jffs of its own"

host_swappiness=$(cat /proc/sys/vm/swappiness)
host_panic=$(cat /proc/sys/kernel/panic)
host_forward=$(cat /proc/sys/net/ipv4/ip_forward)
host_name=$(uname -n)
host_links=$(ip -o link show | awk '{print $2}')
host_mounts=$(awk '{print $5}' /proc/self/mountinfo | sort)
host_service=$(sha256sum /usr/sbin/service 2>/dev/null || true)

# A machine process with the same name as the one killed inside.
work=$(mktemp -d)
trap 'kill "$host_pid" 2>/dev/null; rm -rf "$work"' EXIT
cp /bin/sleep "$work/$probe"
"$work/$probe" 300 &
host_pid=$!

rc=0
"$SANDBOX" --stub sbxstub -- /bin/bash "$(readlink -f "$0")" inside "$probe" "$host_swappiness" || rc=$?
check_eq "checks inside the sandbox passed" 0 "$rc"

# ---- on the machine: state after ----
check_eq "vm setting unchanged" "$host_swappiness" "$(cat /proc/sys/vm/swappiness)"
check_eq "kernel setting unchanged" "$host_panic" "$(cat /proc/sys/kernel/panic)"
check_eq "network setting unchanged" "$host_forward" "$(cat /proc/sys/net/ipv4/ip_forward)"
check_eq "hostname unchanged" "$host_name" "$(uname -n)"
check_not "no /jffs made" test -e /jffs
check_not "no /etc file made" test -e /etc/sandbox_isolation_probe
check_eq "network links unchanged" "$host_links" "$(ip -o link show | awk '{print $2}')"
check_eq "mounts unchanged" "$host_mounts" "$(awk '{print $5}' /proc/self/mountinfo | sort)"
check_eq "the machine's /usr/sbin/service unchanged" "$host_service" "$(sha256sum /usr/sbin/service 2>/dev/null || true)"
check "the machine's process of that name survived" kill -0 "$host_pid"
check_eq "the daemon left inside ended with the sandbox" "$host_pid" "$(pgrep -x "$probe")"

# Exit status, --keep.
rc=0
"$SANDBOX" -- sh -c 'exit 7' || rc=$?
check_eq "exit status is the command's" 7 "$rc"
"$SANDBOX" --keep "$work/keep" -- sh -c 'echo a >/etc/sbx_kept; echo b >/tmp/sbx_kept' 2>/dev/null
check "--keep keeps the root layer" test -f "$work/keep/upper/etc/sbx_kept"
check "--keep keeps /tmp" test -f "$work/keep/tmp/sbx_kept"
check_not "--keep leaves the machine's /etc alone" test -e /etc/sbx_kept
check_not "--keep refuses a directory of other files" "$SANDBOX" --keep "$SRC_DIR/tests" -- true
finish
