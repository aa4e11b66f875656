# Shell helpers for system tests.  A test script starts with
#
#   source "$SRC_DIR/tests/lib/common.sh"
#   SANDBOX_STUBS="iw vconfig" sandbox_reexec "$@"
#
# then runs its checks inside the sandbox and ends with `finish`.  Each check
# prints one line, "ok - NAME" or "FAIL - NAME: detail" (the failing command's
# output follows on standard error, as "#" lines) and returns non-zero when it
# fails, so under `set -e` a script stops at its first failure.  `finish`
# prints "N passed, N failed" and exits 1 when anything failed.  `check` runs
# its command in a subshell: what the command changes in the shell is lost.

: "${SRC_DIR:=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
export SRC_DIR

_t_pass=0 _t_fail=0 _t_skip=0

# Re-runs the calling script inside a fresh sandbox (no-op when already
# inside).  SANDBOX_STUBS: programs to replace by recording stubs.
sandbox_reexec() {
    [[ ${SANDBOX:-} == 1 ]] && return 0
    ((EUID == 0)) || skip "the sandbox needs root"
    local script stub
    local -a args=()
    script=$(readlink -f "${BASH_SOURCE[1]}")
    [[ -n ${INSTALL_ROOT:-} ]] && args+=(--root "$INSTALL_ROOT")
    for stub in ${SANDBOX_STUBS:-}; do args+=(--stub "$stub"); done
    exec "$SRC_DIR/tests/sandbox" "${args[@]}" -- /bin/bash "$script" "$@"
}

_t_ok() { _t_pass=$((_t_pass + 1)); echo "ok - $1"; }

# _t_failed NAME DETAIL [OUTPUT]
_t_failed() {
    _t_fail=$((_t_fail + 1))
    echo "FAIL - $1: $2"
    [[ -n ${3:-} ]] && printf '%s\n' "$3" | head -n 40 | sed 's/^/#   /' >&2
    return 0
}

# check NAME CMD...: CMD exits 0.
check() {
    local name=$1 out rc
    shift
    out=$("$@" 2>&1) && { _t_ok "$name"; return 0; }
    rc=$?
    _t_failed "$name" "exit $rc: $*" "$out"
    return 1
}

# check_not NAME CMD...: CMD exits non-zero.
check_not() {
    local name=$1 out
    shift
    if out=$("$@" 2>&1); then
        _t_failed "$name" "succeeded: $*" "$out"
        return 1
    fi
    _t_ok "$name"
}

# check_eq NAME EXPECTED ACTUAL
check_eq() {
    if [[ $2 == "$3" ]]; then _t_ok "$1"; return 0; fi
    _t_failed "$1" "expected '$2', got '$3'"
    return 1
}

# check_contains NAME NEEDLE HAYSTACK: NEEDLE is a fixed string.
check_contains() {
    if [[ $3 == *"$2"* ]]; then _t_ok "$1"; return 0; fi
    _t_failed "$1" "'$2' not found" "$3"
    return 1
}

# check_not_contains NAME NEEDLE HAYSTACK
check_not_contains() {
    if [[ $3 != *"$2"* ]]; then _t_ok "$1"; return 0; fi
    _t_failed "$1" "'$2' found" "$3"
    return 1
}

# check_file_eq NAME FILE EXPECTED_TEXT: the file's content.  Trailing
# newlines are compared only when EXPECTED_TEXT ends with one.
check_file_eq() {
    local name=$1 file=$2 want=$3 got
    if [[ ! -f $file ]]; then
        _t_failed "$name" "no file $file"
        return 1
    fi
    local end=
    if [[ $want == *$'\n' ]]; then
        got=$(cat "$file"; printf x)
        got=${got%x}
    else
        got=$(<"$file")
        end=$'\n'
    fi
    if [[ $got == "$want" ]]; then _t_ok "$name"; return 0; fi
    _t_failed "$name" "$file differs (- expected, + got)" \
        "$(diff -u <(printf '%s' "$want$end") <(printf '%s' "$got$end") | tail -n +3)"
    return 1
}

# skip REASON: the whole test is skipped (exit 77).
skip() {
    echo "skipped - $*"
    exit 77
}

# skip_check NAME REASON: one check is skipped.
skip_check() {
    _t_skip=$((_t_skip + 1))
    echo "skip - $1: $2"
}

finish() {
    local line="$_t_pass passed, $_t_fail failed"
    ((_t_skip)) && line+=", $_t_skip skipped"
    echo "$line"
    ((_t_fail == 0))
    exit
}

# nv_seed KEY=VALUE...: sets keys in the configuration store.
nv_seed() {
    local kv
    for kv in "$@"; do
        [[ $kv == *=* ]] || { echo "nv_seed: not KEY=VALUE: $kv" >&2; return 1; }
        nvram set "$kv" >/dev/null || { echo "nv_seed: nvram set failed: $kv" >&2; return 1; }
    done
}

# calls: what the recording stubs saw, one call a line.
calls() { cat /run/sandbox/calls.log; }

# clear_calls: forget the calls recorded so far.
clear_calls() { : >/run/sandbox/calls.log; }

# add_stub PROG...: recording stubs added from inside (a path such as
# /usr/sbin/wl puts the stub at that path too).
add_stub() {
    local p
    for p in "$@"; do
        install -m 0755 /run/sandbox/stub "/run/sandbox/stubs/${p##*/}"
        if [[ $p == /* ]]; then
            mkdir -p "$(dirname "$p")"
            rm -f "$p"
            install -m 0755 /run/sandbox/stub "$p"
        fi
    done
    hash -r
}

# wait_for TIMEOUT CMD...: polls CMD every 0.1 s until it succeeds; fails
# after TIMEOUT seconds.
wait_for() {
    local secs=${1%%.*} frac=${1#*.} limit start
    shift
    [[ $frac == "$secs" ]] && frac=
    frac=${frac}000000
    limit=$((10#${secs:-0} * 1000000 + 10#${frac:0:6}))
    start=${EPOCHREALTIME/[.,]/}
    while ! "$@" >/dev/null 2>&1; do
        ((${EPOCHREALTIME/[.,]/} - start < limit)) || return 1
        sleep 0.1
    done
}

# Conditions for wait_for, looked at again on every poll (an argument such
# as "$(pidof x)" is taken once, when wait_for is called):
# no_process NAME...: no process of these names is left.
no_process() { [[ -z $(pidof "$@") ]]; }
# store_is KEY VALUE: the store holds VALUE under KEY.
store_is() { [[ $(nvram get "$1") == "$2" ]]; }

# mock_dir DIR: a writable, empty DIR for fixture files, under /sys, /proc
# or anywhere else; only inside the sandbox.  An existing DIR is covered by an
# empty tmpfs.  A missing one under a read-only tree (/sys/class/leds on a
# machine without LEDs) is made in a tmpfs laid over its nearest existing
# parent, which keeps showing the parent's other entries.
mock_dir() {
    local dir=$1 base held e name
    [[ ${SANDBOX:-} == 1 ]] || { echo "mock_dir: only inside the sandbox" >&2; return 1; }
    if [[ -d $dir ]]; then
        mount -t tmpfs -o mode=0755 mock "$dir"
        return
    fi
    mkdir -p "$dir" 2>/dev/null && return
    base=$(dirname "$dir")
    while [[ ! -d $base ]]; do base=$(dirname "$base"); done
    held=$(mktemp -d /run/sandbox/held.XXXXXX) || return 1
    mount --bind "$base" "$held" || return 1
    mount -t tmpfs -o mode=0755 mock "$base" || return 1
    while IFS= read -r -d '' e; do
        name=${e##*/}
        if [[ -L $e ]]; then
            ln -s "$(readlink "$e")" "$base/$name"
        elif [[ -d $e ]]; then
            mkdir "$base/$name" && mount --bind "$e" "$base/$name"
        else
            touch "$base/$name" && mount --bind "$e" "$base/$name"
        fi
    done < <(find "$held" -mindepth 1 -maxdepth 1 -print0)
    mkdir -p "$dir"
}

# netns_pair NS1 NS2 IF1 IF2: a veth pair, IF1 in NS1 and IF2 in NS2, both
# up.  A namespace "-" is the sandbox's own; others are made if missing.
netns_pair() {
    local ns
    for ns in "$1" "$2"; do
        [[ $ns == - || -e /run/netns/$ns ]] || ip netns add "$ns" || return 1
    done
    ip link add "$3" type veth peer name "$4" || return 1
    if [[ $1 != - ]]; then ip link set "$3" netns "$1" || return 1; fi
    if [[ $2 != - ]]; then ip link set "$4" netns "$2" || return 1; fi
    in_ns "$1" ip link set "$3" up && in_ns "$2" ip link set "$4" up &&
        in_ns "$1" ip link set lo up && in_ns "$2" ip link set lo up
}

# in_ns NS CMD...: runs CMD in network namespace NS ("-": the sandbox's own).
# Unlike `ip netns exec` it keeps the sandbox's /sys.
in_ns() {
    local ns=$1
    shift
    if [[ $ns == - ]]; then "$@"; else nsenter --net="/run/netns/$ns" -- "$@"; fi
}

# patched_lines PEER: the patterns tests/lib/patched_only.txt lists for PEER
# (lines only the platform's patched build of that peer accepts).
patched_lines() {
    awk -v p="$1" '/^#/ { next }
        { i = index($0, "\t"); if (i > 1 && substr($0, 1, i - 1) == p) print substr($0, i + 1) }' \
        "$SRC_DIR/tests/lib/patched_only.txt"
}

# strip_patched PEER FILE: FILE without those lines, for the stock peer.
strip_patched() {
    local pats rc=0
    pats=$(patched_lines "$1")
    [[ -n $pats ]] || { cat "$2"; return; }
    grep -Ev -f <(printf '%s\n' "$pats") "$2" || rc=$?
    ((rc <= 1))
}

# syslog_start: a busybox syslogd of the sandbox's own, writing
# /tmp/messages; skips the test when no socket appears.
syslog_start() {
    busybox syslogd -n -O /tmp/messages &
    _t_syslogd=$!
    wait_for 5 test -S /dev/log || skip "no syslog socket in the sandbox"
}

# syslog_new TAG: the lines logged under TAG since the last call, as
# "TAG: message", in $logged.  The socket keeps the order, so once a mark
# written last has arrived, so has everything logged before it.
_t_log_mark=0 _t_log_seq=0
syslog_new() {
    _t_log_seq=$((_t_log_seq + 1))
    busybox logger -t logmark "mark $_t_log_seq"
    wait_for 5 grep -q "logmark: mark $_t_log_seq\$" /tmp/messages
    # The lines up to this mark; a line logged after it is the next call's.
    local mark
    mark=$(grep -n "logmark: mark $_t_log_seq\$" /tmp/messages | tail -n 1 | cut -d: -f1)
    logged=$(sed -n "$((_t_log_mark + 1)),${mark:-\$}p" /tmp/messages | grep -o "$1\[[0-9]*\]: .*" |
        sed 's/\[[0-9]*\]//')
    _t_log_mark=${mark:-$(wc -l </tmp/messages)}
}
