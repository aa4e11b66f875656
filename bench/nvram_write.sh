#!/bin/bash
# The configuration store's write costs on a store of 3,000 keys (about
# 150 KB), as whole processes against /bin/true, interleaved in the same run
# inside the sandbox:
#   - `nvram set KEY=VALUE` with a value that changes every run (target <= 1.0)
#   - `nvram commit` after a change (the change made before it, not timed;
#     target <= 1.0, the flash's own cost aside: here the committed copy is
#     on the sandbox's RAM layer)
: "${SRC_DIR:=$(cd "$(dirname "$0")/.." && pwd)}"
: "${BUILD_DIR:=$SRC_DIR/build}"
export SRC_DIR BUILD_DIR
source "$SRC_DIR/tests/lib/common.sh"
source "$SRC_DIR/bench/lib.sh"
build_nvram_bench
sandbox_reexec "$@"
set -euo pipefail

rounds=${BENCH_ROUNDS:-11} runs=${BENCH_RUNS:-200}
for ((i = 0; i < 3000; i++)); do
    printf 'bench_key_%d=value %d of the store, some forty bytes long\n' "$i" "$i"
done >/run/bench.seed
"$BUILD_DIR/bench/nvram_bench" load /run/bench.seed
[[ $(nvram get bench_key_1500) == "value 1500 of the store"* ]] ||
    { echo "nvram_write: the store was not seeded" >&2; exit 1; }

key=bench_key_1500
spawntime 1 20 nvram set "$key=warm%n" >/dev/null
ratio_line "nvram set (value changes), 3000 keys" 1.0 "$rounds" "$runs" \
    nvram set "$key=v%n" -- /bin/true
[[ $(nvram get "$key") == v* ]] || { echo "nvram_write: the sets did not land" >&2; exit 1; }
read -r a b r < <(spawntime -p "nvram set $key=c%n" "$rounds" "$((runs / 2))" nvram commit -- /bin/true)
printf 'nvram commit after a change, 3000 keys: %s us against %s us, ratio %.2f (target <= 1.0)\n' \
    "$a" "$b" "$r"
committed=$(tr '\0' '\n' </jffs/nvram/store | grep -c "^$key=c" || true)
((committed > 0)) || { echo "nvram_write: nothing was committed" >&2; exit 1; }
