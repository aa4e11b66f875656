#!/bin/bash
# Process start of the installed `service` (a call it refuses at once)
# against /bin/true, both inside the sandbox, measured in the same run.
source "${SRC_DIR:-$(cd "$(dirname "$0")/.." && pwd)}/tests/lib/common.sh"
sandbox_reexec "$@"
set -euo pipefail

tool=/tmp/spawntime
g++ -O2 -std=c++17 -o "$tool" "$SRC_DIR/bench/spawntime.cpp"
rounds=${BENCH_ROUNDS:-15} runs=${BENCH_RUNS:-200}
# Warm the page cache for both programs, then interleave them.
"$tool" 1 20 service lan bogus >/dev/null
"$tool" 1 20 /bin/true >/dev/null
svc=$("$tool" "$rounds" "$runs" service lan bogus)
base=$("$tool" "$rounds" "$runs" /bin/true)
ratio=$(awk -v a="$svc" -v b="$base" 'BEGIN { printf "%.2f", a / b }')
echo "startup: service $svc us, /bin/true $base us, ratio $ratio (target <= 1.0)"
