#!/usr/bin/env bash
# Static WAN in the sandbox: `service wan_boot start` gives the WAN interface
# its address, MAC and MTU, the default route, the resolver file, uptime and
# wanup; `service wan stop` takes it down again.  The WAN port is a veth
# whose other end sits in an ISP namespace.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="gratarp ledtool wl" sandbox_reexec "$@"

netns_pair - isp wan0 isp0 || skip "no veth support"
ip -n isp addr add 203.0.113.1/24 dev isp0

seed_static() {
    nv_seed wan_proto=static wan_ifname=wan0 wan_ipaddr=203.0.113.2 wan_netmask=255.255.255.0 \
        wan_gateway=203.0.113.1 wan_dns=192.0.2.53 dnsmasq_enable=0 lan_ifname=br0 \
        lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 et0macaddr=00:11:22:33:44:50 "$@"
}

seed_static mtu_enable=1 wan_mtu=1400 router_name=edge wan_domain=example.net wan0_txq=500
service wan_boot start >/dev/null 2>&1
check_eq "static: host and domain name" "edge example.net" "$(hostname) $(cat /proc/sys/kernel/domainname)"
check_contains "static: address on wan0" '"local":"203.0.113.2","prefixlen":24' "$(ip -j addr show dev wan0)"
check_eq "static: default route via the gateway" "203.0.113.1 wan0" \
    "$(ip -j route show default | jq -r '.[0].gateway + " " + .[0].dev')"
check "static: ISP reachable over the WAN" busybox ping -c1 -W2 203.0.113.1
check_contains "static: resolver file" "nameserver 192.0.2.53" "$(cat /tmp/resolv.conf)"
check_eq "static: wanup" 1 "$(nvram get wanup)"
check "static: uptime recorded" grep -Eqx '[0-9]+' /tmp/.wanuptime
check_eq "static: wan_iface" wan0 "$(nvram get wan_iface)"
check_eq "static: mtu_enable 1 and wan_mtu 1400 set the link" 1400 "$(ip -j link show wan0 | jq '.[0].mtu')"
check_eq "static: queue length" 500 "$(ip -j link show wan0 | jq '.[0].txqlen')"
check_eq "static: wan_hwaddr is the link's address" "$(ip -j link show wan0 | jq -r '.[0].address' | tr a-f A-F)" \
    "$(nvram get wan_hwaddr)"
check_eq "static: WAN MAC is the board address plus one" 00:11:22:33:44:51 "$(nvram get wan_hwaddr)"
check_contains "static: address announced" "gratarp wan0" "$(calls)"
check_not_contains "static: no address conflict" "ledtool 5" "$(calls)"
check_contains "static: firewall loaded" "*filter" "$(iptables-save)"

# MTU automatic, a cloned MAC, and a WAN inside the LAN's network.
clear_calls
seed_static mtu_enable=0 wan_mtu=1400 mac_clone_enable=1 def_hwaddr=02:AA:BB:CC:DD:EE \
    wan_ipaddr=192.168.1.10
service wan_boot start >/dev/null 2>&1
check_eq "automatic MTU: wan_mtu stored as 1500" 1500 "$(nvram get wan_mtu)"
check_eq "automatic MTU: the link gets the standard MTU" 1500 "$(ip -j link show wan0 | jq '.[0].mtu')"
check_eq "cloned MAC on the link" 02:aa:bb:cc:dd:ee "$(ip -j link show wan0 | jq -r '.[0].address')"
check_contains "WAN in the LAN's network: conflict indicator" "ledtool 5" "$(calls)"

# A /32 address with its gateway outside it, as ISPs hand out: the gateway
# is reached on the link, and traffic beyond it flows.
ip -n isp addr add 198.51.100.1/32 dev lo
clear_calls
seed_static wan_ipaddr=203.0.113.7 wan_netmask=255.255.255.255
service wan_boot start >/dev/null 2>&1
check_eq "/32 address: default route via the gateway" "203.0.113.1 wan0" \
    "$(ip -j route show default | jq -r '.[0].gateway + " " + .[0].dev')"
check "/32 address: a host beyond the gateway answers" busybox ping -c1 -W2 198.51.100.1
check_eq "/32 address: wanup" 1 "$(nvram get wanup)"

# A gateway the kernel refuses (the broadcast address): no default route,
# so the WAN is not reported up.
seed_static wan_gateway=203.0.113.255
service wan_boot start >/dev/null 2>&1
check_eq "refused gateway: no default route" 0 "$(ip -j route show default | jq length)"
check_eq "refused gateway: wanup 0" 0 "$(nvram get wanup)"

# A junk address (a trailing blank) must not leave the old address and its
# default route in place while the rest of the system sees no WAN address.
seed_static
service wan_boot start >/dev/null 2>&1
check_eq "before junk: wanup" 1 "$(nvram get wanup)"
seed_static "wan_ipaddr=203.0.113.3 "
service wan_boot start >/dev/null 2>&1
check_eq "junk address: the old address is gone" 0 "$(ip -j -4 addr show dev wan0 | jq '.[0].addr_info | length')"
check_eq "junk address: no default route left" 0 "$(ip -j route show default | jq length)"
check_eq "junk address: wanup 0" 0 "$(nvram get wanup)"

# Teardown, then a fresh start.
service wan stop >/dev/null 2>&1
check_eq "stop: wanup 0" 0 "$(nvram get wanup)"
check "stop: uptime removed" test ! -e /tmp/.wanuptime
check_eq "stop: WAN interface down" DOWN "$(ip -j link show wan0 | jq -r '.[0].operstate')"
seed_static
service wan_boot start >/dev/null 2>&1
check_eq "start after stop: wanup 1" 1 "$(nvram get wanup)"
check "start after stop: fresh uptime" test -s /tmp/.wanuptime

# Native IPv6: the LAN gets the prefix's ::1, the WAN accepts router
# advertisements and carries the IPv6 default route.
if [[ -d /proc/sys/net/ipv6 ]]; then
    ip link add br0 type bridge && ip link set br0 up
    seed_static ipv6_enable=1 ipv6_typ=ipv6native ipv6_prefix=2001:db8:1:: ipv6_addr= ipv6_pf_len=
    service wan_boot start >/dev/null 2>&1
    check_contains "IPv6: LAN address from the prefix" '"local":"2001:db8:1::1","prefixlen":64' \
        "$(ip -j -6 addr show dev br0)"
    check_eq "IPv6: WAN accepts router advertisements" 2 "$(cat /proc/sys/net/ipv6/conf/wan0/accept_ra)"
    check_eq "IPv6: default route on the WAN" "wan0 2048" \
        "$(ip -j -6 route show default | jq -r '.[0].dev + " " + (.[0].metric | tostring)')"
    nv_seed ipv6_enable=0
    ip link del br0
else
    skip_check "IPv6" "no IPv6 in this kernel"
fi

# Test mode: wan_done changes nothing, not even wanup.
nvram set wanup=0
seed_static wan_testmode=1
out=$(service wan_boot start 2>&1)
check_contains "test mode: start says so" "[SERVICE WAN] testmode" "$out"
check_contains "test mode: completion skipped" "[WAN IF] testmode: skipping wan_done" "$out"
check_eq "test mode: wanup untouched" 0 "$(nvram get wanup)"
nvram unset wan_testmode

# Disabled: no route, no announcement, but the completion runs.
ip route flush dev wan0
clear_calls
seed_static wan_proto=disabled
service wan_boot start >/dev/null 2>&1
check_eq "disabled: wanup" 1 "$(nvram get wanup)"
check_eq "disabled: no default route" 0 "$(ip -j route show default | jq length)"
check_not_contains "disabled: no announcement" gratarp "$(calls)"

finish
