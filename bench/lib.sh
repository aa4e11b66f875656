# Helpers of the benchmarks, sourced after tests/lib/common.sh; all but
# build_nvram_bench run inside the sandbox.  Every figure is a ratio against
# a baseline measured in the same run, the two interleaved
# (bench/spawntime.cpp).

# The timing tool, built once per sandbox.
spawntime() {
    [[ -x /tmp/spawntime ]] || g++ -O2 -std=c++17 -o /tmp/spawntime "$SRC_DIR/bench/spawntime.cpp"
    /tmp/spawntime "$@"
}

# ratio_line LABEL TARGET ROUNDS RUNS PROG... -- BASE...: one line with both
# times and their ratio, against the target ratio.
ratio_line() {
    local label=$1 target=$2 rounds=$3 runs=$4 a b r
    shift 4
    read -r a b r < <(spawntime "$rounds" "$runs" "$@") || return 1
    printf '%s: %s us against %s us, ratio %.2f (target <= %s)\n' "$label" "$a" "$b" "$r" "$target"
}

# processes_of CMD...: how many processes CMD starts (every child, whether
# its program could be run or not).
processes_of() {
    command -v strace >/dev/null || { echo unknown; return; }
    strace -f -qq -e trace=execve -e signal=none -o /tmp/bench.strace "$@" >/dev/null 2>&1 || true
    local n
    n=$(awk '{ print $1 }' /tmp/bench.strace | sort -u | wc -l)
    echo $((n - 1))
}

# Builds bench/nvram_bench.cpp against the store's own code (the core
# objects of BUILD_DIR), outside the sandbox, before sandbox_reexec.
build_nvram_bench() {
    [[ ${SANDBOX:-} == 1 ]] && return 0
    local objs
    objs=$(find "$BUILD_DIR/CMakeFiles/orvane_core.dir" -name '*.o' 2>/dev/null | sort)
    [[ -n $objs ]] || { echo "no objects under $BUILD_DIR: build first" >&2; exit 1; }
    mkdir -p "$BUILD_DIR/bench"
    # shellcheck disable=SC2086
    c++ -std=c++17 -O2 -flto=auto -I"$SRC_DIR" -o "$BUILD_DIR/bench/nvram_bench" \
        "$SRC_DIR/bench/nvram_bench.cpp" $objs -pthread -no-pie
}
