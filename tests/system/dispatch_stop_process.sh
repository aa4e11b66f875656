#!/bin/bash
# Stopping daemons by name (row resetbutton: stop_process "resetbutton",
# "daemon"), with real processes inside the sandbox: SIGTERM, up to 2 s of
# waiting, then SIGKILL; the log says which.  A process of the same name
# outside the sandbox is never signalled.
source "$SRC_DIR/tests/lib/common.sh" || exit 1

if [[ ${SANDBOX:-} != 1 ]]; then
    ((EUID == 0)) || skip "the sandbox needs root"
    # Outside: a process of the same name, which the sandbox must not see.
    (exec -a resetbutton sleep 120) &
    outside=$!
    (sandbox_reexec "$@")
    rc=$?
    if kill -0 "$outside" 2>/dev/null; then
        echo "ok - the process of that name outside the sandbox is untouched"
        kill "$outside"
    else
        echo "FAIL - the process of that name outside the sandbox was signalled"
        rc=1
    fi
    wait "$outside" 2>/dev/null
    exit "$rc"
fi

# A syslog daemon of the sandbox's own, to read what was logged.
syslog_start

# new_log: the lines of resetbutton logged since the last call, in $logged.
new_log() { syslog_new resetbutton; }

# timed_stop: runs the stop, leaving the seconds it took in $took (x1000).
timed_stop() {
    local t0=${EPOCHREALTIME/[.,]/}
    service resetbutton stop
    took=$(((${EPOCHREALTIME/[.,]/} - t0) / 1000))
}

timed_stop
check "nothing running: no wait ($took ms)" test "$took" -lt 1000
new_log
check_eq "nothing running: nothing logged" "" "$logged"
nvram set console_debug=1
timed_stop
new_log
check_eq "nothing running, console_debug: only the first line" \
    "resetbutton: daemon trying to stop" "$logged"
nvram unset console_debug

# Ignores SIGTERM: killed after about 2 s.
(trap '' TERM; exec -a resetbutton sleep 60) &
pid=$!
wait_for 2 pgrep -f '^resetbutton 60$'
timed_stop 2>/dev/null  # (bash's "Killed" notice of the job)
wait "$pid" 2>/dev/null
status=$?
check_eq "TERM ignored: ended by SIGKILL" 137 "$status"
check "TERM ignored: after about 2 s ($took ms)" test "$took" -ge 1900 -a "$took" -lt 5000
new_log
check_eq "TERM ignored: logged" \
    $'resetbutton: daemon hanging, send SIGKILL\nresetbutton: daemon successfully stopped' "$logged"

# Ends 300 ms after SIGTERM: the wait ends then, no SIGKILL.
exec -a resetbutton bash -c 'trap "sleep 0.3; exit 0" TERM; while :; do sleep 0.05; done' &
pid=$!
wait_for 2 pgrep -f '^resetbutton -c'
timed_stop
wait "$pid" 2>/dev/null
status=$?
check_eq "slow exit: its own exit, no SIGKILL" 0 "$status"
check "slow exit: the wait ends with it ($took ms)" test "$took" -ge 300 -a "$took" -lt 1900
new_log
check_eq "slow exit: logged" "resetbutton: daemon successfully stopped" "$logged"

# Still there after SIGKILL (here: a stop run by a user that may not signal
# it): the log says so rather than claiming success.
(exec -a resetbutton sleep 60) &
pid=$!
wait_for 2 pgrep -f '^resetbutton 60$'
setpriv --reuid=65534 --regid=65534 --clear-groups service resetbutton stop
new_log
check_eq "survives SIGKILL: the log tells the truth" \
    $'resetbutton: daemon hanging, send SIGKILL\nresetbutton: daemon still running after SIGKILL' "$logged"
kill "$pid"
wait "$pid" 2>/dev/null

# Every process of the name is stopped, and only those.
pids=()
for i in 1 2 3; do
    (exec -a resetbutton sleep 60) &
    pids+=($!)
done
(exec -a resetbutton-not sleep 60) &
other=$!
(exec -a xresetbutton sleep 60) &
other2=$!
three_up() { [[ $(pgrep -fc '^resetbutton 60$') == 3 ]]; }
check "three of the name running" wait_for 2 three_up
timed_stop
check "three of the name: no SIGKILL wait ($took ms)" test "$took" -lt 1900
check_eq "three of the name: all gone" 0 "$(pgrep -fc '^resetbutton 60$')"
check "other names live on" kill -0 "$other" "$other2"
kill "$other" "$other2"
wait "$other" "$other2" 2>/dev/null

finish
