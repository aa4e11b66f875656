#!/bin/bash
# The helper library against the real kernel, through the installed program:
# kernel settings mirrored from the store (the walk over /proc/sys), the
# crash report of a service that dies of a signal, and LEDs on a /sys fixture.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
sandbox_reexec "$@"

# A system log: every datagram sent to /dev/log, one a line, in /tmp/syslog.txt.
listener=
if command -v python3 >/dev/null; then
    rm -f /dev/log
    python3 -c '
import socket
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind("/dev/log")
open("/tmp/log-ready", "w").close()
while True:
    msg = s.recv(4096).decode(errors="replace")
    with open("/tmp/syslog.txt", "a") as f:
        f.write(msg + "\n")
' &
    listener=$!
    wait_for 5 test -e /tmp/log-ready || listener=
fi
# logged_between A B: what reached the log between `mark_log A` and `mark_log B`
# (the log socket keeps the order in which lines were sent).
mark_log() { logger -u /dev/log "mark $1" 2>/dev/null || echo "mark $1" >>/tmp/syslog.txt; }
logged_between() { wait_for 2 grep -q "mark $2\$" /tmp/syslog.txt; sed -n "/mark $1\$/,/mark $2\$/p" /tmp/syslog.txt; }

# --- kernel settings ---------------------------------------------------------
# A per-interface setting whose interface name holds a dot.
dotted=
if ip link add hlp.7 type veth peer name hlp7peer 2>/dev/null; then
    dotted=hlp.7
elif ip link set lo down && ip link set lo name lo.7 && ip link set lo.7 up; then
    dotted=lo.7
fi
echo 0 >/proc/sys/net/ipv4/ip_forward
nv_seed net.ipv4.ip_forward=1 vm.swappiness=17 kernel.hostname=hlp-router \
    net.ipv4.tcp_fin_timeout=23
[[ -n $dotted ]] && nv_seed "net.ipv4.conf.$dotted.forwarding=1"
service sysctl_config start
check_eq "sysctl: net setting" 1 "$(cat /proc/sys/net/ipv4/ip_forward)"
check_eq "sysctl: private vm copy" 17 "$(cat /proc/sys/vm/swappiness)"
check_eq "sysctl: kernel setting" hlp-router "$(cat /proc/sys/kernel/hostname)"
check_eq "sysctl: number" 23 "$(cat /proc/sys/net/ipv4/tcp_fin_timeout)"
if [[ -n $dotted ]]; then
    check_eq "sysctl: dotted interface name" 1 \
        "$(cat "/proc/sys/net/ipv4/conf/$dotted/forwarding")"
else
    skip_check "sysctl: dotted interface name" "cannot make such an interface here"
fi
# Cleanup unsets the key of every setting the walk visits: read-only
# values and write-only triggers are not settings, so their keys stay.
nv_seed net.ipv4.tcp_available_congestion_control=ro net.ipv4.route.flush=wo
service sysctl_cleanup start
check_eq "sysctl: read-only and write-only entries skipped" ro/wo \
    "$(nvram get net.ipv4.tcp_available_congestion_control)/$(nvram get net.ipv4.route.flush)"
check_eq "sysctl cleanup: keys unset" "" \
    "$(nvram get net.ipv4.ip_forward)$(nvram get vm.swappiness)$(nvram get kernel.hostname)"
check_eq "sysctl cleanup: values stay" 1 "$(cat /proc/sys/net/ipv4/ip_forward)"

# --- crash report --------------------------------------------------------------
# The user's startup script makes the service that runs it crash.
nv_seed rc_startup=$'#!/bin/sh\nkill -SEGV $PPID\nsleep 0.2'
rm -f /tmp/airbag.log
# (through an inner shell, which keeps its "Segmentation fault" notice)
rc=$(bash -c 'service run_rc_startup start 2>/tmp/crash.err; echo $?' 2>/dev/null)
check_eq "airbag: dies of the signal" 139 "$rc"
check_contains "airbag: report on stderr" 'crashed with SIGSEGV (11)' "$(cat /tmp/crash.err)"
check_contains "airbag: step is the service" 'in step "run_rc_startup"' "$(cat /tmp/airbag.log 2>&1)"
check_eq "airbag: report file private" 600 "$(stat -c %a /tmp/airbag.log 2>&1)"
if [[ -n $listener ]]; then
    wait_for 5 grep -q 'crashed with SIGSEGV' /tmp/syslog.txt
    check_contains "airbag: report in the system log" '<26>service[' "$(cat /tmp/syslog.txt 2>&1)"
else
    skip_check "airbag: report in the system log" "no python3 for a log socket"
fi

# --- LEDs -------------------------------------------------------------------------
# Shutdown switches LED 1 (diag) on: action 0.
# /sys is read-only here: a fixture over /sys/class (this test needs no
# other class).
if mock_dir /sys/class 2>/dev/null && mkdir /sys/class/leds; then
    for led in board:amber:diag board:green:power; do
        mkdir -p "/sys/class/leds/$led"
        echo 0 >"/sys/class/leds/$led/brightness"
        echo 255 >"/sys/class/leds/$led/max_brightness"
        echo '[none] timer' >"/sys/class/leds/$led/trigger"
    done
    service run_rc_shutdown start >/dev/null 2>&1
    check_eq "led: diag on" 255 "$(cat /sys/class/leds/board:amber:diag/brightness)"
    check_eq "led: power untouched" 0 "$(cat /sys/class/leds/board:green:power/brightness)"
else
    skip_check led "cannot mount a fixture over /sys/class/leds"
fi

# --- debug output ----------------------------------------------------------------
# The dispatcher's debug lines (category 2) show only when switched on.
if [[ -z $listener ]]; then
    skip_check debug "no python3 for a log socket"
else
    n=0
    while read -r console categories shown; do
        n=$((n + 1))
        nvram set console_debug="$console" >/dev/null
        [[ $categories == - ]] && categories=
        nvram set debug_categories="$categories" >/dev/null
        mark_log "debug$n"
        service sysctl_cleanup start >/dev/null 2>&1
        mark_log "end$n"
        got=$(logged_between "debug$n" "end$n" | grep -c 'debug2\[')
        if [[ $shown == yes ]]; then
            check "debug: console=$console categories='$categories' shown" test "$got" -gt 0
        else
            check_eq "debug: console=$console categories='$categories' hidden" 0 "$got"
        fi
    done <<'CASES'
0 - no
1 - yes
0 1,2 yes
0 7 no
CASES
fi

[[ -n $listener ]] && { kill "$listener"; wait "$listener" 2>/dev/null; }
finish
