#!/bin/bash
# Change detection across real invocations: a dispatched start of a row with
# a key list runs when a key changed since the last one, when the row's
# daemon is not running, or with -f as the third argument; a stop forgets the
# record.  The rows' start operations are stand-ins whose stderr line shows
# that they ran; the daemon is a copy of sleep under the process name.
source "$SRC_DIR/tests/lib/common.sh"
sandbox_reexec "$@"

# ran NAME ROW ARGS...: the start ran (its stand-in line appeared).
ran() {
    local name=$1 row=$2 err
    shift 2
    err=$(service "$@" 2>&1 >/dev/null)
    check_eq "$name" "$row: start is not built yet" "$err"
}
# idle NAME ARGS...: nothing ran.
idle() {
    local name=$1 err
    shift
    err=$(service "$@" 2>&1 >/dev/null)
    check_eq "$name" "" "$err"
}

probe=$(service syslog start 2>&1 >/dev/null)
[[ $probe == "syslog: start is not built yet" ]] ||
    skip "syslog's start is built now: pick another stand-in row for this test"
service syslog stop >/dev/null 2>&1

# Row syslog: keys "syslogd_enable syslogd_rem_ip klogd_enable", daemon
# "syslogd".
mkdir -p /tmp/daemons
cp /bin/sleep /tmp/daemons/syslogd
/tmp/daemons/syslogd 600 &
daemon=$!
wait_for 3 pidof syslogd  # until the background child has run exec
nv_seed syslogd_enable=1

ran "first start runs" syslog syslog start
idle "unchanged, daemon running: nothing" syslog start
idle "still nothing" syslog start
nvram set syslogd_rem_ip=192.168.1.9
ran "a listed key changed: runs" syslog syslog start
idle "then current again" syslog start
nvram set syslogd_rem_ip=192.168.1.9
idle "set to the same value: nothing" syslog start
nvram unset klogd_enable
idle "unsetting an unset key: nothing" syslog start
nvram set wan_proto=dhcp
idle "an unlisted key changed: nothing" syslog start
ran "-f as third argument runs" syslog syslog start -f
idle "-f elsewhere is an argument" syslog start x -f
idle "only exactly -f forces" syslog start -F
service syslog stop >/dev/null 2>&1
ran "after stop the next start runs" syslog syslog start
idle "and then it is current" syslog start
kill "$daemon"
wait "$daemon" 2>/dev/null
ran "daemon gone: runs" syslog syslog start
ran "daemon still gone: runs again" syslog syslog start
/tmp/daemons/syslogd 600 &
daemon=$!
wait_for 3 pidof syslogd  # until the background child has run exec
idle "daemon back, keys unchanged: nothing" syslog start
err=$(service syslog restart 2>&1 >/dev/null)
check_eq "restart runs stop then start regardless" \
    $'syslog: stop is not built yet\nsyslog: start is not built yet' "$err"
ran "the restart's stop forgot the record: the next start runs" syslog syslog start

# Row vpn_modules: key "pptp_pass", no daemon.
ran "no daemon: first start runs" vpn_modules vpn_modules start
idle "no daemon, unchanged: nothing" vpn_modules start
nvram set pptp_pass=1
ran "no daemon, key changed: runs" vpn_modules vpn_modules start
ran "no daemon, forced: runs" vpn_modules vpn_modules start -f
idle "no daemon, not forced: nothing" vpn_modules start
service vpn_modules stop >/dev/null 2>&1
ran "no daemon, after stop: runs" vpn_modules vpn_modules start

# The records of one row do not answer for another row's keys.
nvram set pptp_pass=0
idle "another row's change leaves syslog alone" syslog start -x
ran "while vpn_modules sees it" vpn_modules vpn_modules start
kill "$daemon"
wait "$daemon" 2>/dev/null

# A restart records nothing: row notifier (daemon "notifier", whose stop
# keeps the record) still sees a change made before the restart.
probe=$(service notifier start 2>&1 >/dev/null)
if [[ $probe == "notifier: start is not built yet" ]]; then
    cp /bin/sleep /tmp/daemons/notifier
    /tmp/daemons/notifier 600 &
    wait_for 3 pidof notifier
    idle "notifier: current" notifier start
    nvram set warn_enabled=1
    err=$(service notifier restart 2>&1 >/dev/null)
    check_eq "notifier: restart runs the start" "notifier: start is not built yet" "$err"
    /tmp/daemons/notifier 600 &
    daemon=$!
    ran "notifier: the change is still pending after the restart" notifier notifier start
    idle "notifier: and recorded by that start" notifier start
    kill "$daemon"
    wait "$daemon" 2>/dev/null
else
    skip_check "restart records nothing" "notifier's start is built now"
fi

# Rows without change detection run on every start.
out=$(service nstxd start 2>&1; service nstxd start 2>&1)
if [[ $out == *"is not built yet"* ]]; then
    check_eq "rows without a key list always start" \
        $'nstxd: start is not built yet\nnstxd: start is not built yet' "$out"
else
    skip_check "rows without a key list always start" "nstxd's start is built now: pick another stand-in row"
fi

finish
