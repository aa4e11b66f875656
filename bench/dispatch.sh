#!/bin/bash
# A dispatched start that has nothing to do (row syslog: its keys unchanged
# since the last start, its daemon running) against /bin/true, both inside
# the sandbox, measured in the same run.  The store holds 2,000 other keys.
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
mkdir -p /tmp/daemons
cp /bin/sleep /tmp/daemons/syslogd
/tmp/daemons/syslogd 3600 &
daemon=$!
service syslog start 2>/dev/null  # records the keys
[[ -z $(service syslog start 2>&1) ]] || { echo "dispatch: the second start was not a no-op"; exit 1; }

"$tool" 1 20 service syslog start >/dev/null
"$tool" 1 20 /bin/true >/dev/null
svc=$("$tool" "$rounds" "$runs" service syslog start)
base=$("$tool" "$rounds" "$runs" /bin/true)
# The program's start alone (a verb the row lacks), to tell the dispatch's
# own share from the start-up of the program.
bare=$("$tool" "$rounds" "$runs" service syslog bogus)
kill "$daemon"
ratio=$(awk -v a="$svc" -v b="$base" 'BEGIN { printf "%.2f", a / b }')
echo "dispatch: no-op start $svc us, /bin/true $base us, ratio $ratio (target <= 1.0);" \
    "the program's bare start $bare us"
