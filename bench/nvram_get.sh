#!/bin/bash
# The configuration store's read costs, measured inside the sandbox on a
# store of 3,000 keys:
#   - `nvram get KEY` as a whole process against /bin/true (target ratio <= 1.0)
#   - one in-process nvram_safe_get (target <= 1 µs)
# Usage: BUILD_DIR=<build dir> bench/nvram_get.sh   (build and install first)
set -euo pipefail
SRC_DIR=${SRC_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
BUILD_DIR=${BUILD_DIR:-$SRC_DIR/build}
INSTALL_ROOT=${INSTALL_ROOT:-$BUILD_DIR/root}
export SRC_DIR BUILD_DIR INSTALL_ROOT
BENCH=$BUILD_DIR/bench/nvram_bench
KEYS=3000 RUNS=200 ROUNDS=11 LOOKUPS=2000000

source "$SRC_DIR/tests/lib/common.sh"
source "$SRC_DIR/bench/lib.sh"
# The in-process figure needs the store's own code: linked with the core's objects.
build_nvram_bench
sandbox_reexec "$@"

# median_ratio PROG...: rounds of /bin/true and PROG alternate, so that a
# change of load on the machine hits both; the median of the rounds' ratios.
median_ratio() {
    local r t g
    local -a ratios=()
    for ((r = 0; r < ROUNDS; r++)); do
        t=$("$BENCH" spawn "$RUNS" /bin/true)
        g=$("$BENCH" spawn "$RUNS" "$@")
        ratios+=("$(awk -v a="$g" -v b="$t" 'BEGIN { printf "%.3f", a / b }')")
    done
    printf '%s\n' "${ratios[@]}" | sort -n |
        awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

key=bench_key_$((KEYS / 2))
# The program's own start, for reference: the same lookup on an empty store.
empty=$(median_ratio /sbin/nvram get "$key")
"$BENCH" seed "$KEYS"
[[ $(/sbin/nvram get "$key") == value-* ]] || { echo "nvram get does not answer" >&2; exit 1; }

ratio=$(median_ratio /sbin/nvram get "$key")
ns=$("$BENCH" lookup "$LOOKUPS")
echo "nvram get on an empty store against /bin/true: ratio ${empty} (the program's own start)"
echo "nvram get on $KEYS keys against /bin/true: ratio ${ratio} (target <= 1.0)"
echo "nvram_safe_get in process ($KEYS keys): ${ns} ns per lookup (target <= 1000 ns)"
