# Helpers of the dispatcher's system tests (sourced after common.sh).

# recording_daemon NAME...: runs a daemon of each name (found by name, as the
# program finds daemons) that writes what is done to it into the call log of
# the recording stubs: "NAME stopped" when SIGTERM ends it, "NAME reloaded"
# on SIGHUP.  A stop or a reload then stands in the one log, in order with
# the programs that ran.  Returns once every daemon can take its signals;
# the pid of each is in daemon_pid[NAME].
declare -gA daemon_pid=()
recording_daemon() {
    local name
    mkdir -p /tmp/daemons
    for name in "$@"; do
        rm -f "/tmp/daemons/$name.ready"
        # Its one child is started before it says it is ready: a process
        # forked later would bear the daemon's name until it calls exec.
        cat >"/tmp/daemons/$name" <<EOF
#!/bin/bash
trap 'echo "$name reloaded" >>/run/sandbox/calls.log' HUP
trap 'echo "$name stopped" >>/run/sandbox/calls.log; kill \$sleeper; exit 0' TERM
sleep infinity &
sleeper=\$!
: >/tmp/daemons/$name.ready
while :; do wait \$sleeper; done
EOF
        chmod 0755 "/tmp/daemons/$name"
        "/tmp/daemons/$name" </dev/null >/dev/null 2>&1 &
        daemon_pid[$name]=$!
    done
    for name in "$@"; do
        wait_for 5 _daemon_ready "$name" || echo "# daemon $name did not come up" >&2
    done
}
_daemon_ready() { [[ -e /tmp/daemons/$1.ready && $(pgrep -xc "$1") == 1 ]]; }

# unit_cases FILTER: runs the unit tests FILTER selects (a gtest filter)
# here in the sandbox, where they run instead of skipping: all pass, none
# skipped, and the filter found some.
unit_cases() {
    local out
    out=$("$BUILD_DIR/tests/unit_tests" --gtest_filter="$1" 2>&1)
    check "$1: cases" test $? -eq 0 || printf '%s\n' "$out" | sed 's/^/#   /' >&2
    check_not_contains "$1: ran, none skipped" "SKIPPED" "$out"
    check_contains "$1: the filter found them" "[       OK ] " "$out"
}
