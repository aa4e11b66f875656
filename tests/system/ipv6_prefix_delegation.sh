#!/usr/bin/env bash
# IPv6 by prefix delegation, end to end: the ISP (namespace isp) advertises
# its link's prefix (radvd) and delegates 2001:db8:100::/56 (wide-dhcpv6's
# server) to the router's DUID.  The router's WAN forms its address by
# SLAAC, its DHCPv6 client gets the prefix and numbers br0 from it, the
# client's event stores prefix, DNS server and domain and restarts radvd,
# which advertises the /64 on the LAN; a LAN client forms its address by
# SLAAC and reaches the ISP's host.  The IPv6 filter keeps new connections
# from the ISP off the LAN and off the router (by global and by link-local
# address).  The event hook's values from the ISP are checked.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="gratarp ledtool" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/ipv6.sh" || exit 1
ipv6_need_peers

netns_pair - isp wan0 isp0 || skip "no veth support"
netns_pair - lan lanp lan0
ip link add br0 type bridge && ip link set lanp master br0 && ip link set br0 up
ip -n isp addr add 198.18.0.1/24 dev isp0
duid=00:03:00:01:02:00:00:00:00:01
ipv6_isp 2001:db8:0:1: "$duid" 2001:db8:100::/56
ipv6_stock_dhcp6c
mkdir -p /tmp/www && echo hello >/tmp/www/index.html
in_ns isp busybox httpd -p 8080 -h /tmp/www
in_ns lan busybox httpd -p 80 -h /tmp/www
busybox httpd -p 8081 -h /tmp/www

nv_seed wan_proto=static wan_ifname=wan0 wan_ipaddr=198.18.0.2 wan_netmask=255.255.255.0 \
    wan_gateway=198.18.0.1 dnsmasq_enable=0 lan_ifname=br0 lan_ipaddr=192.168.1.1 \
    lan_netmask=255.255.255.0 et0macaddr=02:00:00:00:00:01 ipv6_enable=1 ipv6_typ=ipv6pd \
    ipv6_pf_len=56 radvd_enable=1
service ipv6 start >/dev/null 2>&1
service wan_boot start >/tmp/out 2>&1

check_eq "client DUID: length 10, link-layer type, the router's MAC" \
    "0a 00 00 03 00 01 02 00 00 00 00 01" "$(od -An -tx1 /var/dhcp6c_duid | xargs)"
check "delegated prefix stored from br0's address" wait_for 30 bash -c '[[ $(nvram get ipv6_prefix) == 2001:db8:100:: ]]' 
check_contains "br0 numbered from the delegated prefix" 2001:db8:100: "$(nvram get ipv6_rtr_addr)"
check "WAN address by SLAAC from the ISP's advertisement" \
    wait_for 20 bash -c '[[ $(ip -j -6 addr show dev wan0 scope global) == *\"2001:db8:0:1:* ]]'
check_eq "DNS server learned" 2001:db8:0:1::53 "$(nvram get ipv6_get_dns)"
check_eq "domain learned" isp.example. "$(nvram get ipv6_get_domain)"
check "radvd advertises the LAN's /64" wait_for 10 grep -qx ' prefix 2001:db8:100::/64 ' /tmp/radvd.conf
check_contains "radvd announces the learned DNS server" " RDNSS 2001:db8:0:1::53{};" "$(cat /tmp/radvd.conf)"
check "the advertisement file passes radvd's parser" radvd --configtest -C /tmp/radvd.conf
check "client address by SLAAC from the router" \
    wait_for 20 bash -c '[[ $(ip -n lan -j -6 addr show dev lan0 scope global) == *\"2001:db8:100:* ]]'
client=$(ipv6_global lan0 lan)
ip -n isp -6 route add 2001:db8:100::/56 via "$(ipv6_linklocal wan0)" dev isp0
# (the first packets wait for the neighbours on both links)
check "LAN client reaches the ISP's host" wait_for 10 ipv6_reach lan "http://[2001:db8:0:1::1]:8080/"

# The filter: new connections from the ISP's side get nowhere.
check "control: the router's service answers the LAN" wait_for 10 ipv6_reach lan "http://[$(ipv6_global br0)]:8081/"
check_not "ISP cannot open a connection to the LAN client" ipv6_reach isp "http://[$client]:80/"
check_not "ISP cannot reach the router's WAN address" ipv6_reach isp "http://[$(ipv6_global wan0)]:8081/"
check_not "ISP cannot reach the router through its link-local address" \
    ipv6_reach isp "http://[$(ipv6_linklocal wan0)%25isp0]:8081/"
check "ISP can still ping the router (neighbour discovery, echo)" \
    in_ns isp busybox ping -6 -c1 -W3 "$(ipv6_linklocal wan0)%isp0"

# The event hook: unchanged values restart nothing; the ISP's values are
# checked before they reach the store, radvd.conf and the resolver.
radvd_pid=$(pidof -s radvd)
env -i new_domain_name_servers=2001:db8:0:1::53 new_domain_name=isp.example. /sbin/dhcp6c-state
check_eq "unchanged event: radvd not restarted" "$radvd_pid" "$(pidof -s radvd)"
env -i $'new_domain_name=evil.example\nnameserver 198.18.0.66' \
    'new_domain_name_servers=2001:db8:0:1::54 bogus fe80::1%eth0' /sbin/dhcp6c-state
check_eq "hostile domain dropped whole" "" "$(nvram get ipv6_get_domain)"
check_eq "only the valid DNS server kept" 2001:db8:0:1::54 "$(nvram get ipv6_get_dns)"
check_not_contains "resolver file without the planted line" 198.18.0.66 "$(cat /tmp/resolv.conf /tmp/resolv.dnsmasq)"
check_contains "radvd restarted with the new server only" " RDNSS 2001:db8:0:1::54{};" "$(cat /tmp/radvd.conf)"
finish
