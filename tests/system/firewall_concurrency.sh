#!/bin/bash
# Twenty firewall builds at once: they take turns under the firewall lock
# (in the program's private directory), so the rule set in force afterwards
# is one whole build's, never a mix, and the lock is gone at the end.  A
# lock left by a build that died does not hold the next one up; what other
# users put at the old lock name in /tmp changes nothing.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="insmod rmmod modprobe vconfig wrtbwmon" sandbox_reexec "$@"

source "$SRC_DIR/tests/lib/firewall.sh"
command -v iptables-restore >/dev/null || skip "iptables-restore is not installed"
fw_links
fw_seed_gateway http_wanport=8080

# Many forwards make each build long enough for the builds to overlap.
forwards=""
for i in $(seq 1 200); do forwards+="f$i:on:both:$((10000 + i)):192.168.1.$((i % 200 + 2)):80 "; done
nv_seed "forward_spec=${forwards% }"

# The rule set of a build run alone.
service firewall start >/dev/null 2>&1
rules() { iptables-save | grep '^-A' | sort; }
alone=$(rules)
want=$(printf '%s\n' "$alone" | grep -c -- '-j DNAT --to-destination 192.168.1')
check_eq "a lone build loads every forward" 401 "$want"

lock=/tmp/.service/fw_lock
lock_gone() { [[ ! -e $lock ]]; }

# Another user's directory at /tmp/.fw_lock once made every build run
# without the lock.
mkdir /tmp/.fw_lock
chown 65534:65534 /tmp/.fw_lock
iptables -F
iptables -t nat -F
pids=()
started=$SECONDS
for i in $(seq 1 20); do
    service firewall start >/tmp/build.$i.log 2>&1 &
    pids+=($!)
done
# Sample the tables while the builds run: every sample is empty (before the
# first load) or a whole rule set.
mixed=0
while kill -0 "${pids[@]}" 2>/dev/null; do
    now=$(iptables -t nat -S PREROUTING | grep -c -- '-j DNAT --to-destination 192.168.1')
    [[ $now == 0 || $now == "$want" ]] || mixed=$((mixed + 1))
done
wait "${pids[@]}"
check_eq "no partial nat table seen" 0 "$mixed"
check_eq "rule set after 20 builds is one whole build" "$alone" "$(rules)"
check "lock released" lock_gone
check_not_contains "no build ran without the lock" "without the lock" "$(cat /tmp/build.*.log)"
# A build waits at most ten seconds for a live holder; on a machine so
# loaded that the twenty builds took longer, a takeover is what should happen.
if ((SECONDS - started < 9)); then
    check_not_contains "nobody gave up waiting" "taking it over" "$(cat /tmp/build.*.log)"
else
    skip_check "nobody gave up waiting" "the builds took $((SECONDS - started)) s on this machine"
fi
check_eq "one rule file, no leftovers" ".ipt" "$(cd /tmp && ls -A | grep '^\.ipt' | tr '\n' ' ' | sed 's/ $//')"
check_eq "no private leftovers" "" "$(ls -A /tmp/.service | grep '^ipt' || true)"

# A lock file left behind by a build that died (nobody holds it) is taken
# over at once rather than after ten seconds.
printf L >$lock
start=$(date +%s)
service firewall start >/dev/null 2>&1
check "abandoned lock taken over at once" test $(($(date +%s) - start)) -lt 5
check "abandoned lock released" lock_gone

# Another user holding an flock on a file at /tmp/.fw_lock once delayed
# every build by ten seconds.
rmdir /tmp/.fw_lock
setpriv --reuid=65534 --regid=65534 --clear-groups python3 -c 'import fcntl, time
f = open("/tmp/.fw_lock", "w")
fcntl.flock(f, fcntl.LOCK_EX)
open("/tmp/foreign.held", "w").close()
time.sleep(30)' &
foreign=$!
wait_for 5 test -e /tmp/foreign.held
start=$(date +%s)
service firewall start >/dev/null 2>&1
check "another user's flock in /tmp delays nothing" test $(($(date +%s) - start)) -lt 5
kill "$foreign"
wait "$foreign" 2>/dev/null || true

# A live holder (an flock on the file) makes a build wait; once the holder
# is gone the build goes on at once and removes only its own lock.
python3 -c 'import fcntl, time
f = open("/tmp/.service/fw_lock", "w")
fcntl.flock(f, fcntl.LOCK_EX)
time.sleep(30)' &
holder=$!
wait_for 5 test -e $lock
service firewall start >/dev/null 2>&1 &
build=$!
sleep 1.5
check "build waits for a live holder" kill -0 "$build"
kill "$holder"
wait "$holder" 2>/dev/null
start=$(date +%s)
wait "$build"
check "build goes on once the holder is gone" test $(($(date +%s) - start)) -lt 5
check "its lock released" lock_gone

finish
