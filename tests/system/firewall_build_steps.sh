#!/bin/bash
# What a firewall build runs besides its loads, against the real kernel with
# a recording modprobe: the modules both rule sets need and the kernel lacks
# in one process, once a boot; the raw table's bypass inside the rule file,
# no iptables process; a program that is not installed never started; the
# kernel settings written only where they differ.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
source "$SRC_DIR/tests/lib/firewall.sh"
SANDBOX_STUBS="insmod rmmod modprobe vconfig" sandbox_reexec "$@"

command -v iptables-restore >/dev/null || skip "iptables-restore is not installed"
fw_links
ip addr add 203.0.113.5/24 dev eth0
fw_seed_gateway

modprobes() { calls | grep -c '^modprobe' || true; }

clear_calls
service firewall start >/dev/null 2>&1
first=$(calls | grep '^modprobe' || true)
check_eq "the first build loads modules in one process" 1 "$(modprobes)"
check_contains "with every name at once" "modprobe -a " "$first"
check_contains "the IPv6 filter's among them" " ip6_tables" "$first"
# What the kernel has registered is not loaded again (xt_limit gives the
# match "limit", ipt_REJECT the target REJECT).
if grep -qx limit /proc/net/ip_tables_matches; then
    check_not_contains "a registered match is not loaded" " xt_limit" "$first"
fi
if grep -qx REJECT /proc/net/ip_tables_targets; then
    check_not_contains "a registered target is not loaded" " ipt_REJECT" "$first"
fi
clear_calls
service firewall start >/dev/null 2>&1
check_eq "what stayed missing is not tried again" 0 "$(modprobes)"
# A new boot (another boot id) tries them again, once.
memory=/tmp/.service/modules.missing
sed -i '1s/.*/another-boot/' "$memory"
service firewall start >/dev/null 2>&1
service firewall start >/dev/null 2>&1
check_eq "after a boot they are tried once more" 1 "$(modprobes)"
check_eq "the memory is this boot's" "$(cat /proc/sys/kernel/random/boot_id)" "$(head -n 1 "$memory")"

# The connection tracking bypass is a table of the rule file: in force
# while the WAN is down, gone once it is up, and no iptables run for it.
check_eq "no iptables process" "" "$(calls | grep -E '^ip6?tables ' || true)"
nv_seed wan_ipaddr=0.0.0.0 wan_proto=dhcp
service firewall start >/dev/null 2>&1
raw=$(iptables-save -t raw)
check_contains "WAN down: untracked" "-A PREROUTING -j NOTRACK" "$raw"
check_contains "but the WAN side stays tracked" "-A PREROUTING -i eth0 -j RETURN" "$raw"
fw_seed_gateway
service firewall start >/dev/null 2>&1
check_not_contains "WAN up: tracked again" "NOTRACK" "$(iptables-save -t raw)"
check_not_contains "and the WAN side rule gone" "RETURN" "$(iptables-save -t raw)"

# The traffic counter is not installed here: it costs no process, and the
# log says so.
if command -v strace >/dev/null; then
    strace -f -qq -e trace=execve -e signal=none -o /tmp/build.trace service firewall start >/dev/null 2>&1
    check_eq "no exec of an absent program" "" "$(grep -F 'wrtbwmon' /tmp/build.trace || true)"
    # The two run side by side: in either order.
    check_eq "the build runs two processes: the IPv4 and the IPv6 restore" \
        "ip6tables-restore iptables-restore" \
        "$(grep -v '"/run/sandbox/stubs/service"' /tmp/build.trace | grep -o 'execve("[^"]*' |
            sed 's|.*/||' | sort | paste -sd ' ')"
else
    skip_check "processes of a build" "strace is not installed"
fi

# A setting the kernel already holds is not written again.
echo 33 >/proc/sys/net/ipv4/tcp_fin_timeout
nv_seed net.ipv4.tcp_fin_timeout=33
if command -v strace >/dev/null; then
    strace -qq -e trace=openat -o /tmp/open.trace service firewall start >/dev/null 2>&1
    check_not_contains "an unchanged setting is only read" "tcp_fin_timeout\", O_WRONLY" \
        "$(cat /tmp/open.trace)"
fi
nv_seed net.ipv4.tcp_fin_timeout=41
service firewall start >/dev/null 2>&1
check_eq "a changed one is written" 41 "$(cat /proc/sys/net/ipv4/tcp_fin_timeout)"

finish
