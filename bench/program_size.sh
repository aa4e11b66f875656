#!/bin/bash
# The stripped size of the program, for this machine's build and for every
# router CPU built under build-cross/ (tests/cross/run builds them), against
# the aim of at most 1,536 KiB.  Nothing runs: the binaries are only stripped
# into a scratch copy.
: "${SRC_DIR:=$(cd "$(dirname "$0")/.." && pwd)}"
: "${BUILD_DIR:=$SRC_DIR/build}"
set -uo pipefail

target_kib=1536
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT

# size_line LABEL STRIP BINARY
size_line() {
    local bytes
    "$2" -o "$scratch/service" "$3" || return 1
    bytes=$(stat -c %s "$scratch/service")
    printf '%s: stripped program %d bytes, %d KiB (target <= %d KiB)\n' \
        "$1" "$bytes" $(((bytes + 1023) / 1024)) "$target_kib"
}

[[ -x $BUILD_DIR/service ]] || { echo "program_size: no $BUILD_DIR/service: build first" >&2; exit 1; }
size_line "$(uname -m)" strip "$BUILD_DIR/service"
for dir in "$SRC_DIR"/build-cross/*/; do
    target=$(basename "$dir")
    [[ -x $dir/service ]] && command -v "$target-strip" >/dev/null || continue
    size_line "$target" "$target-strip" "$dir/service"
done
