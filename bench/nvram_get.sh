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

if [[ ${SANDBOX:-} != 1 ]]; then
    # The in-process figure needs the store's own code: link the core's objects.
    objs=$(find "$BUILD_DIR/CMakeFiles/orvane_core.dir" -name '*.o' 2>/dev/null | sort)
    [[ -n $objs ]] || { echo "no objects under $BUILD_DIR: build first" >&2; exit 1; }
    mkdir -p "$BUILD_DIR/bench"
    # shellcheck disable=SC2086
    c++ -std=c++17 -O2 -I"$SRC_DIR" -o "$BENCH" "$SRC_DIR/bench/nvram_bench.cpp" $objs -pthread
fi

source "$SRC_DIR/tests/lib/common.sh"
sandbox_reexec "$@"

"$BENCH" seed "$KEYS"
key=bench_key_$((KEYS / 2))
[[ $(/sbin/nvram get "$key") == value-* ]] || { echo "nvram get does not answer" >&2; exit 1; }

# Rounds alternate the two programs so that a change of load on the machine
# hits both; the figure is the median of the rounds' ratios.
ratios=() best_true= best_get=
for ((r = 0; r < ROUNDS; r++)); do
    t=$("$BENCH" spawn "$RUNS" /bin/true)
    g=$("$BENCH" spawn "$RUNS" /sbin/nvram get "$key")
    ratios+=("$(awk -v a="$g" -v b="$t" 'BEGIN { printf "%.3f", a / b }')")
    best_true=$(awk -v a="$t" -v b="${best_true:-$t}" 'BEGIN { print (a < b ? a : b) }')
    best_get=$(awk -v a="$g" -v b="${best_get:-$g}" 'BEGIN { print (a < b ? a : b) }')
done
ratio=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
ns=$("$BENCH" lookup "$LOOKUPS")
echo "nvram get ($KEYS keys): ${best_get} µs, /bin/true: ${best_true} µs (best rounds); median ratio ${ratio} (target <= 1.0)"
echo "nvram_safe_get in process ($KEYS keys): ${ns} ns per lookup (target <= 1000 ns)"
