#!/bin/bash
# Interface, address, bridge and route calls against the real kernel, inside
# the sandbox: the unit tests of the NetifKernel and NetifWan suites run here
# (they skip themselves anywhere else), then the topology the last of them
# leaves behind is checked with `ip -j` and `bridge -j`.
source "${SRC_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}/tests/lib/common.sh" || exit 1
sandbox_reexec "$@"

unit=${BUILD_DIR:-$SRC_DIR/build}/tests/unit_tests
[[ -x $unit ]] || skip "no unit test binary at $unit"
command -v jq >/dev/null || skip "jq is missing"
ip link add ntprobe0 type veth peer name ntprobe1 2>/dev/null || skip "no veth in this kernel"
ip link del ntprobe0

out=$(NETIF_LEAVE_TOPOLOGY=1 NETIF_SANDBOX_STORE=1 "$unit" --gtest_filter='NetifKernel*:NetifWan*' 2>&1)
rc=$?
if ((rc == 0)) && ! grep -q '^\[  SKIPPED \]' <<<"$out"; then
    check_eq "kernel and WAN unit suites pass" 0 0
else
    check_eq "kernel and WAN unit suites pass (none skipped)" 0 1
    printf '%s\n' "$out" | grep -E 'Failure|FAILED|SKIPPED|Expected|Which is|actual|  ' | head -60 >&2
fi

link() { ip -j -d link show dev "$1" | jq -r ".[0].$2"; }
check_eq "bridge exists" bridge "$(link ntlbr linkinfo.info_kind)"
check_eq "bridge MAC" 02:11:22:33:44:55 "$(link ntlbr address)"
check_eq "bridge up" true "$(ip -j link show dev ntlbr | jq '.[0].flags | index("UP") != null')"
check_eq "port master" ntlbr "$(link ntl0 master)"
check_eq "port hairpin" true "$(bridge -j -d link show dev ntl0 | jq '.[0].hairpin')"
check_eq "port cost" 77 "$(bridge -j -d link show dev ntl0 | jq '.[0].cost')"
check_eq "MTU" 1450 "$(link ntl1 mtu)"
check_eq "queue length" 222 "$(link ntl1 txqlen)"

addrs=$(ip -j addr show dev ntlbr | jq -r '.[0].addr_info[] | "\(.local)/\(.prefixlen) \(.broadcast // "-")"' | sort)
check_contains "bridge IPv4 address and broadcast" "192.168.77.1/24 192.168.77.255" "$addrs"
check_contains "bridge IPv6 address" "2001:db8:77::1/64 -" "$addrs"
check_eq "point-to-point /30" "10.77.0.2/30 10.77.0.3" \
    "$(ip -j -4 addr show dev ntl1 | jq -r '.[0].addr_info[0] | "\(.local)/\(.prefixlen) \(.broadcast)"')"

routes=$(ip -j -4 route show | jq -r '.[] | "\(.dst) \(.gateway // "-") \(.dev) \(.metric // 0)"' | sort)
check_contains "default route, metric 0" "default 10.77.0.1 ntl1 0" "$routes"
check_contains "network route, metric 10" "172.30.0.0/16 192.168.77.50 ntlbr 10" "$routes"

# Real traffic: a client namespace behind the bridge port reaches the
# bridge's address.
pinger=(ping)
command -v ping >/dev/null || pinger=(busybox ping)
if "${pinger[@]}" -c 1 -W 1 127.0.0.1 >/dev/null 2>&1; then
    ip netns add ntc && ip link set ntl1 netns ntc &&
        in_ns ntc ip addr add 192.168.77.2/24 dev ntl1 && in_ns ntc ip link set ntl1 up &&
        in_ns ntc ip link set lo up
    check "client reaches the bridge address" wait_for 5 in_ns ntc "${pinger[@]}" -c 1 -W 1 192.168.77.1
else
    skip_check "client reaches the bridge address" "no working ping"
fi

# The DNS server reads the upstream list the way it reads it at run time.
check_file_eq "resolver file for the DNS server" /tmp/resolv.dnsmasq \
    $'nameserver 192.0.2.53\nnameserver 198.51.100.1\nnameserver 2001:db8::35\n'
check_file_eq "router's own resolver" /tmp/resolv.conf \
    $'search isp.example\nnameserver 192.0.2.53\nnameserver 198.51.100.1\nnameserver 2001:db8::35\n'
if command -v dnsmasq >/dev/null; then
    log=$(timeout 2 dnsmasq -d -k --port=5353 --listen-address=127.0.0.1 --bind-interfaces \
        --no-hosts --user=root --pid-file= --resolv-file=/tmp/resolv.dnsmasq --log-facility=- 2>&1)
    for s in 192.0.2.53 198.51.100.1 2001:db8::35; do
        check_contains "dnsmasq uses $s" "using nameserver $s#53" "$log"
    done
else
    skip_check "dnsmasq reads the resolver file" "dnsmasq is missing"
fi

finish
