#!/bin/bash
# Kernel settings mirrored in the store: sysctl_config writes every setting
# whose key ("net.ipv4.ip_forward" for /proc/sys/net/ipv4/ip_forward) holds a
# value, sysctl_cleanup forgets those keys.  Settings of the sandbox's own
# network namespace only; the machine's stay as they were.
source "$SRC_DIR/tests/lib/common.sh" || exit 1

if [[ ${SANDBOX:-} != 1 ]]; then
    ((EUID == 0)) || skip "the sandbox needs root"
    host_ttl=$(</proc/sys/net/ipv4/ip_default_ttl)
    (sandbox_reexec "$@")
    rc=$?
    if [[ $(</proc/sys/net/ipv4/ip_default_ttl) == "$host_ttl" ]]; then
        echo "ok - the machine's own setting is unchanged"
    else
        echo "FAIL - the machine's ip_default_ttl changed"
        rc=1
    fi
    exit "$rc"
fi

ttl=$(</proc/sys/net/ipv4/ip_default_ttl)
new_ttl=$((ttl == 33 ? 34 : 33))
echo 0 >/proc/sys/net/ipv4/ip_forward
nv_seed net.ipv4.ip_forward=1 "net.ipv4.ip_default_ttl=$new_ttl" net.ipv4.tcp_syncookies=
syncookies=$(</proc/sys/net/ipv4/tcp_syncookies)

service sysctl_config start
check_eq "a set key is written" 1 "$(</proc/sys/net/ipv4/ip_forward)"
check_eq "another one" "$new_ttl" "$(</proc/sys/net/ipv4/ip_default_ttl)"
check_eq "an empty key leaves its setting alone" "$syncookies" "$(</proc/sys/net/ipv4/tcp_syncookies)"

service sysctl_cleanup start
check_eq "cleanup forgets the keys" "" "$(nvram show 2>/dev/null | grep '^net\.ipv4\.')"
check_eq "and leaves the kernel as it is" 1 "$(</proc/sys/net/ipv4/ip_forward)"
echo 0 >/proc/sys/net/ipv4/ip_forward
service sysctl_config start
check_eq "with the keys gone nothing is written" 0 "$(</proc/sys/net/ipv4/ip_forward)"

finish
