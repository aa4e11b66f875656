#!/bin/bash
# A dispatched start that has nothing to do (row syslog: its keys unchanged
# since the last start, its daemon running) against /bin/true, both inside
# the sandbox, interleaved in the same run.  The store holds 2,000 other keys.
source "${SRC_DIR:-$(cd "$(dirname "$0")/.." && pwd)}/tests/lib/common.sh"
sandbox_reexec "$@"
set -euo pipefail

tool=/tmp/spawntime
g++ -O2 -std=c++17 -o "$tool" "$SRC_DIR/bench/spawntime.cpp"
rounds=${BENCH_ROUNDS:-15} runs=${BENCH_RUNS:-200}

for i in $(seq 1 2000); do echo "bench_key_$i=value number $i"; done | while read -r kv; do
    nvram set "$kv" >/dev/null
done
nvram set syslogd_enable=1 >/dev/null
nvram set klogd_enable=0 >/dev/null
# A daemon under syslogd's name on the program's PATH (/sbin comes first in
# the sandbox): it leaves for the background and writes its pid file, as
# busybox syslogd does, and waits.
mkdir -p /var/run
printf '%s\n' '#include <stdio.h>' '#include <unistd.h>' \
    'int main() { if (fork() > 0) return 0; setsid(); FILE *f = fopen("/var/run/syslogd.pid", "w");' \
    '  if (f) { fprintf(f, "%d\n", (int)getpid()); fclose(f); } for (;;) pause(); }' >/tmp/daemon.cpp
g++ -O2 -o /sbin/syslogd /tmp/daemon.cpp
service syslog start 2>/dev/null  # starts the daemon, records the keys
pidof syslogd >/dev/null || { echo "dispatch: the daemon did not start"; exit 1; }
daemon=$(pidof syslogd)
[[ -z $(service syslog start 2>&1) ]] || { echo "dispatch: the second start was not a no-op"; exit 1; }

"$tool" 1 20 service syslog start >/dev/null
"$tool" 1 20 /bin/true >/dev/null
read -r svc base ratio < <("$tool" "$rounds" "$runs" service syslog start -- /bin/true)
[[ $(pidof syslogd) == "$daemon" ]] || { echo "dispatch: the starts were not no-ops"; exit 1; }
# The program's start alone (a verb the row lacks), to tell the dispatch's
# own share from the start-up of the program.
bare=$("$tool" "$rounds" "$runs" service syslog bogus)
printf 'dispatch: no-op start %s us against /bin/true %s us, ratio %.2f (target <= 0.9); the program'"'"'s bare start %s us\n' \
    "$svc" "$base" "$ratio" "$bare"
