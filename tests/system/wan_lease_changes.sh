#!/usr/bin/env bash
# How the WAN follows a DHCP lease that changes, with the real busybox
# udhcpc against the ISP's dnsmasq: classless routes decide the default
# route on the bound event and on every renewal alike; a renewal that only
# brings new DNS servers puts them in force (the router's own DNS server
# answers through them); a lease that no longer carries classless routes
# takes the older lease's routes away.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
source "$SRC_DIR/tests/lib/wan.sh"
SANDBOX_STUBS="gratarp ledtool" sandbox_reexec "$@"

command -v busybox >/dev/null || skip "busybox is not installed"
busybox udhcpc --help 2>&1 | grep -q -- -O || skip "busybox has no udhcpc with -O"
command -v dnsmasq >/dev/null || skip "dnsmasq is not installed"
wan_isp_link || skip "no veth support"
ip -n isp addr add 203.0.113.254/24 dev isp0
ln -sf /bin/busybox /usr/sbin/udhcpc
# The answer lies outside the private and documentation ranges the
# router's DNS server refuses from upstream.
wan_isp_dns 203.0.113.53 host-record=probe.isp.net,93.184.216.34 || skip "the ISP's DNS server does not start"
nv_is() { [[ $(nvram get "$1") == "$2" ]]; }
gateway() { ip -j route show default | jq -r '.[0].gateway // "none"'; }
renew() { kill -USR1 "$(cat /var/run/udhcpc.pid)"; }

classless=dhcp-option=121,10.99.0.0/16,203.0.113.1,0.0.0.0/0,203.0.113.254
wan_isp_dhcp dhcp-option=3,203.0.113.1 dhcp-option=6,203.0.113.99 "$classless" ||
    skip "the ISP's DHCP server does not start"
wan_router_lan
nv_seed wan_proto=dhcp wan_ifname=wan0 lan_ifname=br0 lan_ipaddr=192.168.1.1 \
    lan_netmask=255.255.255.0 lan_proto=dhcp dnsmasq_enable=1 dhcpfwd_enable=0 dhcp_start=100 dhcp_num=50 \
    et0macaddr=00:11:22:33:44:50
service wan_boot start >/tmp/start.log 2>&1
check "bound: the WAN comes up" wait_for 30 nv_is wanup 1
check_eq "bound: the classless default decides" 203.0.113.254 "$(gateway)"
check_eq "bound: the gateway stored is the one in use" 203.0.113.254 "$(nvram get wan_gateway)"
check_eq "bound: classless route" 203.0.113.1 "$(ip -j route show 10.99.0.0/16 | jq -r '.[0].gateway')"

# The event script clears dhcpc_done first thing: the event is over once it
# has done so and no event script runs any more.
event_over() { nv_is dhcpc_done "" && ! pgrep -f '^/tmp/dhcpc ' >/dev/null; }
renew
check "renew: handled" wait_for 30 event_over
check_eq "renew: the default route stays where it was" 203.0.113.254 "$(gateway)"

# Only the DNS servers change.
wan_isp_dhcp dhcp-option=3,203.0.113.1 dhcp-option=6,203.0.113.53 "$classless"
renew
check "new DNS servers: stored" wait_for 30 nv_is wan_get_dns 203.0.113.53
check "new DNS servers: in the DNS server's upstream list" \
    wait_for 5 grep -qx 'nameserver 203.0.113.53' /tmp/resolv.dnsmasq
resolves() { busybox nslookup probe.isp.net 192.168.1.1 2>&1 | grep -q 93.184.216.34; }
check "new DNS servers: the router's DNS server answers through them" wait_for 10 resolves

# The next lease carries no classless routes: the older lease's go.
wan_isp_dhcp dhcp-option=3,203.0.113.1 dhcp-option=6,203.0.113.53
rm -f /tmp/.wanuptime
renew
check "no classless routes: the lease completes the WAN" wait_for 30 test -e /tmp/.wanuptime
check "no classless routes: done" wait_for 15 nv_is dhcpc_done 1
check_eq "no classless routes: the router option decides" 203.0.113.1 "$(gateway)"
check_eq "no classless routes: the older lease's route is gone" 0 "$(ip -j route show 10.99.0.0/16 | jq length)"

# The release takes what the lease routed.
wan_isp_dhcp dhcp-option=3,203.0.113.1 dhcp-option=6,203.0.113.53 "$classless"
renew
classless_routed() { [[ $(ip -j route show 10.99.0.0/16 | jq length) == 1 ]]; }
check "classless routes again" wait_for 30 classless_routed
kill -USR2 "$(cat /var/run/udhcpc.pid)"
check "release: WAN keys reset" wait_for 30 nv_is wan_ipaddr 0.0.0.0
check_eq "release: classless route gone" 0 "$(ip -j route show 10.99.0.0/16 | jq length)"
service wan stop >/dev/null 2>&1
finish
