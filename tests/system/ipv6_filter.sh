#!/usr/bin/env bash
# The IPv6 filter in the kernel, from the ISP's namespace: with IPv6 off
# nothing of the router answers over IPv6 from the WAN (its link-local
# address included) while the LAN still reaches it; on a mobile WAN the
# hop-limit rule spares neighbour discovery (the same rule without the
# exception loses the neighbour, as a control); the logging form loads;
# rebuilds do not pile up rules, the tunnel's IPv4 rules included.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/ipv6.sh" || exit 1

netns_pair - isp wan0 isp0 || skip "no veth support"
netns_pair - lan lanp lan0
ip link add br0 type bridge && ip link set lanp master br0 && ip link set br0 up
ip addr add 198.18.0.2/24 dev wan0
ip -n isp addr add 198.18.0.1/24 dev isp0
mkdir -p /tmp/www && echo hello >/tmp/www/index.html
busybox httpd -p 8081 -h /tmp/www
nv_seed wan_proto=static wan_ifname=wan0 wan_ipaddr=198.18.0.2 wan_netmask=255.255.255.0 \
    wan_gateway=198.18.0.1 lan_ifname=br0 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 \
    ipv6_enable=0
has_ll() { [[ -n $(ipv6_linklocal "$1") ]]; }
wait_for 5 has_ll wan0
wan_ll=$(ipv6_linklocal wan0) br_ll=$(ipv6_linklocal br0)

service firewall start >/tmp/out 2>&1
check_contains "IPv6 off: minimal filter, closed by policy" ":INPUT DROP" "$(ip6tables-save -t filter)"
check "IPv6 off: the LAN still reaches the router" wait_for 10 ipv6_reach lan "http://[$br_ll%25lan0]:8081/"
check_not "IPv6 off: the ISP gets nothing through the router's link-local address" \
    ipv6_reach isp "http://[$wan_ll%25isp0]:8081/"

# A mobile WAN: the hop limit of what leaves is set, but neighbour
# discovery keeps 255 and the ISP can still resolve and reach the router.
nv_seed ipv6_enable=1 wan_proto=android
service firewall start >/tmp/out 2>&1
check_contains "mobile WAN: hop limit set on the WAN" "-j HL --hl-set 65" "$(ip6tables-save -t mangle)"
ip -n isp neigh flush dev isp0
check "mobile WAN: neighbour discovery still works" in_ns isp busybox ping -6 -c1 -W3 "$wan_ll%isp0"
ip6tables -t mangle -I POSTROUTING -o wan0 -j HL --hl-set 65
ip -n isp neigh flush dev isp0
check_not "control: rewriting neighbour discovery loses the neighbour" \
    in_ns isp busybox ping -6 -c1 -W3 "$wan_ll%isp0"
ip6tables -t mangle -D POSTROUTING -o wan0 -j HL --hl-set 65

# Logging on, a 6in4 tunnel: loads whole, and a second build leaves the
# same rules as the first.
nv_seed wan_proto=static log_enable=1 log_level=2 log_accepted=1 log_dropped=1 log_rejected=1 \
    ipv6_typ=ipv6in4 ipv6_tun_end_ipv4=198.51.100.1
service firewall start >/tmp/out 2>&1
check_not_contains "logging form: loaded in one batch" "refused the IPv6 filter" "$(cat /tmp/out)"
saved=$(ip6tables-save -t filter)
check_contains "logging form: log chain in force" "-A logdrop -j DROP" "$saved"
check_contains "6in4: forwarding into the tunnel" "-A FORWARD -o ip6tun -j logaccept" "$saved"
first=$(ip6tables-save | grep -c '^-A'; iptables-save | grep -Ec -- '-p (41|ipv6|icmp) .*-j logaccept')
service firewall start >/tmp/out 2>&1
second=$(ip6tables-save | grep -c '^-A'; iptables-save | grep -Ec -- '-p (41|ipv6|icmp) .*-j logaccept')
check_eq "a rebuild piles up no rules" "$first" "$second"
check_eq "6in4: protocol 41 and the broker's ICMP accepted once" 2 \
    "$(iptables-save -t filter | grep -Ec -- '-A INPUT (-s 198.51.100.1/32 -p icmp|-p ipv6) -j logaccept')"
finish
