# Shell helpers for the LAN switching tests (source after common.sh).

# with_proc_fixture DIR NAME CMD...: runs CMD in a mount namespace of its own
# whose /proc also shows DIR as /proc/NAME, for kernel interfaces this
# machine lacks (/proc/switch).  procfs takes no new directories, so there
# /proc is a tmpfs holding binds of every entry of the real one; its "self"
# and "thread-self" links name CMD, which is exec'd by the process that set
# them up and so keeps its id.  CMD's children see the real entries too but
# their own "self" is CMD's.
with_proc_fixture() {
    local dir=$1 name=$2
    shift 2
    unshare -m --propagation private bash -c '
        set -e
        dir=$1 name=$2
        shift 2
        held=$(mktemp -d /run/sandbox/proc.XXXXXX)
        mount --rbind /proc "$held"
        mount -t tmpfs -o mode=0555 procfix /proc
        for e in "$held"/*; do
            n=${e##*/}
            case $n in
                self) ln -s "$$" /proc/self ;;
                thread-self) ln -s "$$/task/$$" /proc/thread-self ;;
                *) if [[ -L $e ]]; then ln -s "$(readlink "$e")" "/proc/$n"
                   elif [[ -d $e ]]; then mkdir "/proc/$n" && mount --rbind "$e" "/proc/$n"
                   else touch "/proc/$n" && mount --bind "$e" "/proc/$n"; fi ;;
            esac
        done
        mkdir "/proc/$name"
        mount --bind "$dir" "/proc/$name"
        exec "$@"' with_proc_fixture "$dir" "$name" "$@"
}

# switch_files DIR: every file below DIR as "PATH VALUE", sorted, with the
# files still holding the fixture's "-" left out.
switch_files() {
    (cd "$1" && find . -type f -printf '%P\n' | sort | while read -r f; do
        v=$(<"$f")
        [[ $v == - ]] || printf '%s %s\n' "$f" "$v"
    done)
}

# need_bridge_tools: skips the test unless jq, ifconfig and the kernel's
# bridges are there.
need_bridge_tools() {
    command -v jq >/dev/null || skip "jq is not installed"
    command -v ifconfig >/dev/null || skip "ifconfig (net-tools) is not installed"
    ip link add br-probe type bridge 2>/dev/null || skip "no bridge support in this kernel"
    ip link del br-probe
}
