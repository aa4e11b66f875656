#!/usr/bin/env bash
# DHCP WAN end to end: an ISP namespace runs dnsmasq as DHCP server on a veth
# to the router's WAN port; `service wan_boot start` runs the real busybox
# udhcpc with /tmp/dhcpc -> /sbin/rc as its event script.  Checked: the
# lease's address, default route, classless route, resolver file, the
# router's own dnsmasq restarted and the firewall loaded; a renewal with the
# same lease restarts nothing; a changed lease completes the WAN again;
# a release (deconfig) clears the WAN keys.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="gratarp ledtool" sandbox_reexec "$@"

command -v busybox >/dev/null || skip "busybox is not installed"
busybox udhcpc --help 2>&1 | grep -q -- -O || skip "busybox has no udhcpc with -O"
command -v dnsmasq >/dev/null || skip "dnsmasq is not installed"
netns_pair - isp wan0 isp0 || skip "no veth support"
ip -n isp addr add 203.0.113.1/24 dev isp0
ln -sf /bin/busybox /usr/sbin/udhcpc
# The ISP's server under a name of its own: the router stops its own dnsmasq
# by name.
cp "$(command -v dnsmasq)" /usr/sbin/isp-dhcpd

isp_server() {  # isp_server DOMAIN
    [[ -f /tmp/isp.pid ]] && kill "$(cat /tmp/isp.pid)" 2>/dev/null && sleep 0.2
    cat >/tmp/isp.conf <<EOF
port=0
interface=isp0
bind-interfaces
dhcp-range=203.0.113.50,203.0.113.50,255.255.255.0,2h
dhcp-option=3,203.0.113.1
dhcp-option=6,192.0.2.53,192.0.2.54
dhcp-option=15,$1
dhcp-option=121,10.99.0.0/16,203.0.113.1
dhcp-leasefile=/tmp/isp.leases
pid-file=/tmp/isp.pid
EOF
    in_ns isp /usr/sbin/isp-dhcpd -C /tmp/isp.conf
}
nv_is() { [[ $(nvram get "$1") == "$2" ]]; }

isp_server isp.example || skip "the ISP's dnsmasq does not start"

ip link add br0 type bridge && ip addr add 192.168.1.1/24 dev br0 && ip link set br0 up
nv_seed wan_proto=dhcp wan_ifname=wan0 lan_ifname=br0 lan_ipaddr=192.168.1.1 \
    lan_netmask=255.255.255.0 lan_proto=dhcp dnsmasq_enable=1 dhcp_start=100 dhcp_num=50 \
    et0macaddr=00:11:22:33:44:50
service wan_boot start >/tmp/start.log 2>&1
check "bound: the WAN comes up" wait_for 30 nv_is wanup 1
check_eq "bound: lease address stored" 203.0.113.50 "$(nvram get wan_ipaddr)"
check_contains "bound: address on wan0" '"local":"203.0.113.50","prefixlen":24' "$(ip -j addr show dev wan0)"
check_eq "bound: default route" "203.0.113.1 wan0" \
    "$(ip -j route show default | jq -r '.[0].gateway + " " + .[0].dev')"
check_file_eq "bound: classless route saved as data" /tmp/udhcpstaticroutes $'10.99.0.0/16 203.0.113.1\n'
check_eq "bound: classless route applied" 203.0.113.1 "$(ip -j route show 10.99.0.0/16 | jq -r '.[0].gateway')"
check_eq "bound: DNS servers stored" "192.0.2.53 192.0.2.54" "$(nvram get wan_get_dns)"
check_contains "bound: upstream servers for dnsmasq" "nameserver 192.0.2.54" "$(cat /tmp/resolv.dnsmasq)"
check_contains "bound: search domain in the resolver file" "isp.example" "$(cat /tmp/resolv.conf)"
check_eq "bound: dhcpc_done" 1 "$(nvram get dhcpc_done)"
check "bound: lease expiry recorded" grep -Eqx '[0-9]+' /tmp/udhcpc.expires
check_eq "bound: lease time" 7200 "$(nvram get wan_lease)"
dns_pid=$(pidof dnsmasq)
check "bound: the router's dnsmasq runs" test -n "$dns_pid"
check_contains "bound: firewall loaded for the WAN" "wan0" "$(iptables-save)"

# A renewal with the same lease: nothing is restarted or rewritten.
rm -f /tmp/.wanuptime
kill -USR1 "$(cat /var/run/udhcpc.pid)"
check "renew: event handled" wait_for 30 nv_is dhcpc_done ""
sleep 0.5
check "renew, same lease: completion not run again" test ! -e /tmp/.wanuptime
check_eq "renew, same lease: dnsmasq not restarted" "$dns_pid" "$(pidof dnsmasq)"

# A changed lease (new domain) completes the WAN again.
isp_server other.example
kill -USR1 "$(cat /var/run/udhcpc.pid)"
check "renew, changed lease: completion runs" wait_for 30 test -e /tmp/.wanuptime
check "renew, changed lease: done" wait_for 15 nv_is dhcpc_done 1
check_eq "renew, changed lease: domain stored" other.example "$(nvram get wan_get_domain)"
check_contains "renew, changed lease: resolver file rewritten" "other.example" "$(cat /tmp/resolv.conf)"
check "renew, changed lease: dnsmasq restarted" test "$(pidof dnsmasq)" != "$dns_pid"

# Release: the client reports deconfig.
kill -USR2 "$(cat /var/run/udhcpc.pid)"
check "deconfig: WAN keys reset" wait_for 30 nv_is wan_ipaddr 0.0.0.0
check_eq "deconfig: gateway" 0.0.0.0 "$(nvram get wan_gateway)"
check_eq "deconfig: DNS servers cleared" "" "$(nvram get wan_get_dns)"
check_eq "deconfig: lease" 0 "$(nvram get wan_lease)"
check_eq "deconfig: no IPv4 address left on wan0" 0 "$(ip -j -4 addr show dev wan0 | jq '.[0].addr_info | length')"

# stop_dhcpc: the client is told to end.
pid=$(cat /var/run/udhcpc.pid)
service wan stop >/dev/null 2>&1
check "stop: the DHCP client ends" wait_for 5 test ! -d "/proc/$pid"
# The pid file stays behind; by now its number may be another process's.
sleep 30 &
other=$!
echo "$other" >/var/run/udhcpc.pid
service wan stop >/dev/null 2>&1
check "stop: a stale pid file signals no other process" test -d "/proc/$other"
kill "$other"

finish
