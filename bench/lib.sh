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

# Builds bench/nvram_bench.cpp against the store's own code (the target
# nvram_bench of BUILD_DIR, outside `all`), outside the sandbox, before
# sandbox_reexec.
build_nvram_bench() {
    [[ ${SANDBOX:-} == 1 ]] && return 0
    [[ -f $BUILD_DIR/CMakeCache.txt ]] || { echo "no build in $BUILD_DIR: configure and build first" >&2; exit 1; }
    cmake --build "$BUILD_DIR" --target nvram_bench -j8 >/dev/null ||
        { echo "nvram_bench: the build failed" >&2; exit 1; }
}
