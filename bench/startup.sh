#!/bin/bash
# Process start of the installed `service` against /bin/true, interleaved in
# the same run inside the sandbox: with no arguments (it prints its usage:
# target <= 0.8) and a call it refuses at once.
source "${SRC_DIR:-$(cd "$(dirname "$0")/.." && pwd)}/tests/lib/common.sh"
source "$SRC_DIR/bench/lib.sh"
sandbox_reexec "$@"
set -euo pipefail

rounds=${BENCH_ROUNDS:-15} runs=${BENCH_RUNS:-200}
# Warm the page cache for both programs.
spawntime 1 20 service >/dev/null
spawntime 1 20 /bin/true >/dev/null
ratio_line "startup: service with no arguments" 0.8 "$rounds" "$runs" service -- /bin/true
ratio_line "startup: service lan bogus (refused)" 0.8 "$rounds" "$runs" service lan bogus -- /bin/true
