#!/usr/bin/env bash
# The IPv6 daemons' files against the daemons themselves: radvd's passes its
# parser and the daemon advertises (a link MTU below 1280 is raised, a
# second start reloads, a stop removes the pid file); dhcp6s's passes
# Debian's dhcp6s with its address pool and offers no IPv4 server; the
# client's file passes Debian's dhcp6c but for the platform's raw options,
# an odd hex value is left out, and the client is started as the platform's
# takes it.  The 6in4 tunnel's commands in their order (ip is a recording
# stub), the 6rd teardown that never sends a tunnel request to the WAN
# port, and, where the kernel has sit, the tunnel itself.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="dhcp6c gratarp ledtool" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/ipv6.sh" || exit 1
ipv6_need_peers
syslog_start

netns_pair - isp wan0 isp0 || skip "no veth support"
ip link add br0 type bridge && ip link set br0 up
ip addr add 2001:db8:7::1/64 dev br0 nodad
nv_seed ipv6_enable=1 lan_ifname=br0 ipv6_typ=ipv6pd ipv6_prefix=2001:db8:7:: wan_mtu=1280 \
    ipv6_dns=2001:db8::53 wan_dns=192.0.2.53 radvd_enable=1 dhcp6s_enable=1 dhcp6s_seq_ips=1 \
    lan_hwaddr=02:00:00:00:00:09 wan_proto=dhcp_auth wan_ifname=wan0 dhcp6c_norelease=1 \
    dhcp6c_authentication=abcdef dhcp6c_clientid=abc dhcp6c_vendorclass=ab et0macaddr=02:00:00:00:00:01

service radvd start
check "radvd: file passes its parser" radvd --configtest -C /tmp/radvd.conf
check_contains "radvd: link MTU raised to IPv6's minimum" " AdvLinkMTU 1280;" "$(cat /tmp/radvd.conf)"
syslog_new radvd
check_contains "radvd: the raise is logged" "below IPv6's minimum" "$logged"
check "radvd: running" wait_for 5 test -s /var/run/radvd.pid
pid=$(pidof -s radvd)
service radvd start
check_eq "radvd: a second start reloads the running daemon" "$pid" "$(pidof -s radvd)"
service radvd stop
check "radvd: stop ends it and removes its pid file" wait_for 5 bash -c '! pidof radvd && test ! -e /var/run/radvd.pid'

service dhcp6s start
check "dhcp6s: running on its file" wait_for 5 pidof dhcp6s
check_contains "dhcp6s: pool in the LAN's /64" "range 2001:db8:7::1000 to 2001:db8:7::ffff;" "$(cat /tmp/dhcp6s.conf)"
check_not_contains "dhcp6s: no IPv4 DNS server" 192.0.2.53 "$(cat /tmp/dhcp6s.conf)"
check_eq "dhcp6s: DUID file" "0a 00 00 03 00 01 02 00 00 00 00 09" "$(od -An -tx1 /var/dhcp6s_duid | xargs)"
service dhcp6s stop
check "dhcp6s: file passes Debian's dhcp6s" ipv6_parses dhcp6s /tmp/dhcp6s.conf br0

service dhcp6c start
check_contains "dhcp6c: started as the platform's client takes it" \
    "dhcp6c -n -c /tmp/dhcp6c.conf -T LL wan0" "$(calls)"
conf=$(cat /tmp/dhcp6c.conf)
check_contains "dhcp6c: authentication as hex pairs" "send raw-option 11 ab:cd:ef;" "$conf"
check_contains "dhcp6c: vendor class with its length" "send raw-option 16 00:00:04:0e:00:02:61:62;" "$conf"
check_not_contains "dhcp6c: odd hex client id left out" "raw-option 1 " "$conf"
syslog_new dhcp6c
check_contains "dhcp6c: the odd value is logged" "dhcp6c_clientid is not an even number of hex digits" "$logged"
strip_patched dhcp6c /tmp/dhcp6c.conf >/tmp/dhcp6c.stock
check "dhcp6c: file passes Debian's dhcp6c (less the platform's raw options)" \
    ipv6_parses dhcp6c /tmp/dhcp6c.stock wan0

# 6in4 from the WAN completion, and the 6rd teardown.
ip addr add 198.18.0.2/24 dev wan0
nv_seed wan_proto=static wan_ipaddr=198.18.0.2 wan_netmask=255.255.255.0 wan_gateway=198.18.0.1 \
    dnsmasq_enable=0 ipv6_typ=ipv6in4 ipv6_tun_end_ipv4=198.51.100.1 ipv6_tun_client_addr=2001:db8:5::2 \
    ipv6_tun_client_addr_pref=64 ipv6_prefix=2001:db8:6:: ipv6_pf_len=48 wan_mtu=1500 radvd_enable=0
sit=1
ip link add sitprobe type sit 2>/dev/null && ip link del sitprobe || sit=0
add_stub ip
clear_calls
service wan_boot start >/tmp/out 2>&1
# (the completion removes the tunnel, and so does the tunnel's own start)
check_eq "6in4: the tunnel's commands in order" "ip tunnel del ip6tun
ip tunnel del ip6tun
ip tunnel add ip6tun mode sit ttl 64 local 198.18.0.2 remote 198.51.100.1
ip link set ip6tun mtu 1480
ip link set ip6tun up
ip -6 addr add 2001:db8:5::2/64 dev ip6tun
ip -6 addr add 2001:db8:6::/48 dev br0
ip -6 route add 2000::/3 dev ip6tun" "$(calls | grep -E '^ip (tunnel|link set ip6tun|-6 (addr add|route add 2000))')"
nv_seed ipv6_typ=ipv6rd
clear_calls
service wan stop >/dev/null 2>&1
check_eq "6rd teardown: LAN addresses flushed, no tunnel request to the WAN port" \
    "ip -6 addr flush dev br0 scope global" "$(calls | grep -E '^ip (tunnel|-6 addr flush dev)')"
rm /run/sandbox/stubs/ip
hash -r
if ((sit)); then
    nv_seed ipv6_typ=ipv6in4
    service wan_boot start >/tmp/out 2>&1
    check_eq "6in4: tunnel in the kernel" sit "$(ip -j -d link show ip6tun | jq -r '.[0].linkinfo.info_kind')"
else
    skip_check "6in4: tunnel in the kernel" "this kernel has no sit tunnels"
fi
finish
