#!/bin/bash
# A normal user gets the sandbox too (a user namespace, one overlay per top
# directory): the installed program answers at its real paths, files and
# settings can be written inside, and the machine stays as it was.
source "${SRC_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}/tests/lib/common.sh" || exit 1

inside() {
    check_eq "root inside" 0 "$(id -u)"
    check "/usr/sbin/service is the installed one" cmp /usr/sbin/service "$INSTALL_ROOT/sbin/service"
    check "/sbin/nvram is installed" test -x /sbin/nvram
    mkdir -p /jffs && echo kept >/jffs/marker
    check "/jffs can be made" test -f /jffs/marker
    check "/etc takes new files" sh -c 'echo probe >/etc/sandbox_usermode_probe'
    check "a machine file can be replaced" sh -c 'rm -f /etc/hostname && echo sbx >/etc/hostname'
    echo 13 >/proc/sys/vm/swappiness
    check_eq "vm setting written inside" 13 "$(cat /proc/sys/vm/swappiness)"
    check "a bridge can be made" ip link add sbxubr type bridge
    check "the store works" sh -c 'nvram set sbx_user=1 && test "$(nvram get sbx_user)" = 1'
    finish
}

if [[ ${1:-} == inside ]]; then
    inside
fi

((EUID == 0)) || skip "needs root to become a normal user for the test"
as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }
as_user unshare --user --map-root-user --mount true 2>/dev/null ||
    skip "user namespaces are not open to normal users here"
root_dir=${INSTALL_ROOT:-$SRC_DIR/build/root}
as_user test -r "$root_dir/sbin/service" -a -r "$SRC_DIR/tests/lib/common.sh" ||
    skip "the source or install tree is not readable by a normal user"

host_swappiness=$(cat /proc/sys/vm/swappiness)
host_hostname_file=$(cat /etc/hostname 2>/dev/null || true)
host_mounts=$(awk '{print $5}' /proc/self/mountinfo | sort)

rc=0
as_user "$SRC_DIR/tests/sandbox" --root "$root_dir" -- /bin/bash "$(readlink -f "$0")" inside || rc=$?
check_eq "checks inside the user sandbox passed" 0 "$rc"

check_eq "vm setting unchanged" "$host_swappiness" "$(cat /proc/sys/vm/swappiness)"
check_not "no /jffs made" test -e /jffs
check_not "no /etc file made" test -e /etc/sandbox_usermode_probe
check_eq "the machine's /etc/hostname unchanged" "$host_hostname_file" "$(cat /etc/hostname 2>/dev/null || true)"
check_eq "mounts unchanged" "$host_mounts" "$(awk '{print $5}' /proc/self/mountinfo | sort)"
check_not "no bridge on the machine" ip link show sbxubr
finish
