#!/usr/bin/env bash
# Tunnelled WANs.  PPTP over a static underlay (pppd and the activity daemon
# are recording stubs; the PPTP options file comes with the PPP session
# code): the secrets files (mode 0600 from the start, quotes escaped),
# forwarding, the resolved server and its host route; a reconnect does not
# rewrite the secrets.  DHCP leases of the PPTP and L2TP underlays and of the
# heartbeat login route what the tunnel needs.  The user's PPTP up script is
# written root-only-writable and run.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="pppd listen gratarp ledtool xl2tpd" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/ppp.sh"

netns_pair - isp wan0 isp0 || skip "no veth support"
ip -n isp addr add 203.0.113.1/24 dev isp0
l2tp_control_reader
nv_seed wan_proto=pptp wan_ifname=wan0 pptp_use_dhcp=0 wan_ipaddr=203.0.113.2 \
    wan_netmask=255.255.255.0 pptp_wan_gateway=203.0.113.1 pptp_server_name=198.51.100.7 \
    'ppp_username=us"er' 'ppp_passwd=pa\ss' ppp_demand=1 lan_ifname=br0 wan_dns=192.0.2.53 \
    et0macaddr=00:11:22:33:44:50
echo 0 >/proc/sys/net/ipv4/ip_forward
umask 000
service wan_boot start >/tmp/out 2>&1
umask 022
for f in pap-secrets chap-secrets; do
    check_eq "$f: mode 0600" 600 "$(stat -c %a /tmp/ppp/$f)"
    check_file_eq "$f: one escaped line" /tmp/ppp/$f $'"us\\"er" * "pa\\\\ss" *\n'
done
check_eq "/tmp/ppp: not writable by others" 755 "$(stat -c %a /tmp/ppp)"
check_eq "forwarding on" 1 "$(cat /proc/sys/net/ipv4/ip_forward)"
check_eq "underlay address" 203.0.113.2 "$(ip -j -4 addr show dev wan0 | jq -r '.[0].addr_info[0].local')"
check_eq "server address stored" 198.51.100.7 "$(nvram get pptp_server_ip)"
check_eq "host route to the server" "203.0.113.1 wan0" \
    "$(ip -j route show 198.51.100.7 | jq -r '.[0].gateway + " " + .[0].dev')"
check_eq "temporary default route removed" 0 "$(ip -j route show default | jq length)"
check_eq "no DNS host route left" 0 "$(ip -j route show 192.0.2.53 | jq length)"
check_eq "pptp_ifname" wan0 "$(nvram get pptp_ifname)"
check "pppd started on its options" called "pppd file /tmp/ppp/options.pptp"
check "dial on demand: activity daemon" called "listen br0"

rm /tmp/ppp/pap-secrets /tmp/ppp/chap-secrets
service wan_redial start >/dev/null 2>&1
check "reconnect: secrets not rewritten" test ! -e /tmp/ppp/pap-secrets

# A line end in the password is refused: no secrets, no pppd.
clear_calls
nv_seed $'ppp_passwd=x"\n* * "y'
service wan_boot start >/dev/null 2>&1
check "hostile password: no secrets file" test ! -e /tmp/ppp/pap-secrets
check_not_contains "hostile password: pppd not started" "pppd " "$(calls)"

# A DHCP underlay: the lease's event routes the DNS servers and the PPTP
# server through the underlay gateway before the tunnel starts.
ln -sf /sbin/rc /tmp/dhcpc
ip addr flush dev wan0
ip route flush table main dev wan0 2>/dev/null
nv_seed pptp_use_dhcp=1 pptp_server_name=198.51.100.7 wan_dns= pptp_server_ip= wanup=0
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin interface=wan0 ip=203.0.113.9 subnet=255.255.255.0 \
    router=203.0.113.1 dns=192.0.2.53 lease=600 /tmp/dhcpc bound >/dev/null 2>&1
check_eq "DHCP underlay: done" 1 "$(nvram get dhcpc_done)"
check_eq "DHCP underlay: address" 203.0.113.9 "$(ip -j -4 addr show dev wan0 | jq -r '.[0].addr_info[0].local')"
check_eq "DHCP underlay: DNS server via the gateway" 203.0.113.1 \
    "$(ip -j route show 192.0.2.53 | jq -r '.[0].gateway')"
check_eq "DHCP underlay: default via the gateway" 203.0.113.1 "$(ip -j route show default | jq -r '.[0].gateway')"
check_eq "DHCP underlay: gateway kept" 203.0.113.1 "$(nvram get wan_gateway_buf)"
check_eq "DHCP underlay: server address" 198.51.100.7 "$(nvram get pptp_server_ip)"
check_eq "DHCP underlay: the server's network via the gateway" 203.0.113.1 \
    "$(ip -j route show 198.51.100.0/24 | jq -r '.[0].gateway')"
check_eq "DHCP underlay: not completed before the tunnel" 0 "$(nvram get wanup)"

# The L2TP underlay: no default route, the server reached via the gateway.
ip route flush table main dev wan0 2>/dev/null
# (an underlay lease counts as new only when its gateway or domain changed)
nv_seed wan_proto=l2tp l2tp_use_dhcp=1 l2tp_server_name=198.51.100.9 l2tp_server_ip= wanup=0 wan_gateway= \
    ppp_passwd=secret
out=$(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin interface=wan0 ip=203.0.113.10 subnet=255.255.255.0 \
    router=203.0.113.1 dns=192.0.2.53 lease=600 /tmp/dhcpc bound 2>&1)
check_eq "L2TP underlay: server address" 198.51.100.9 "$(nvram get l2tp_server_ip)"
check_eq "L2TP underlay: host route to the server" 203.0.113.1 \
    "$(ip -j route show 198.51.100.9 | jq -r '.[0].gateway')"
check_eq "L2TP underlay: DNS server via the gateway" 203.0.113.1 \
    "$(ip -j route show 192.0.2.53 | jq -r '.[0].gateway')"
check_eq "L2TP underlay: no default route" 0 "$(ip -j route show default | jq length)"
check "L2TP underlay: tunnel started" called "xl2tpd -c /tmp/xl2tpd/xl2tpd.conf"

# The heartbeat login: default route via the lease's gateway, then the login.
ip route flush table main dev wan0 2>/dev/null
nv_seed wan_proto=heartbeat wan_ipaddr=
out=$(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin interface=wan0 ip=203.0.113.11 subnet=255.255.255.0 \
    router=203.0.113.1 /tmp/dhcpc bound 2>&1)
check_eq "heartbeat lease: default route" 203.0.113.1 "$(ip -j route show default | jq -r '.[0].gateway')"
check_eq "heartbeat lease: done" 1 "$(nvram get dhcpc_done)"

# The user's up script runs when the WAN completes (the modem event is the
# completion that needs no PPP link here).
nv_seed wan_proto=pptp 'ppp_passwd=p' 'pptp_customipup=touch /tmp/custom-ran' pptp_get_ip=0.0.0.0
ln -sf /sbin/rc /tmp/dhcpc
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin /tmp/dhcpc mbim >/dev/null 2>&1
check_eq "up script: mode 0744" 744 "$(stat -c %a /tmp/ppp/sh_pptp_customipup)"
check "up script: ran" test -e /tmp/custom-ran
check_eq "up script: completion done" 1 "$(nvram get dhcpc_done)"
finish
