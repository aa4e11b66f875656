#!/usr/bin/env bash
# Name resolution in the static program, against the ISP's real dnsmasq in
# a namespace: the PPTP start over a static underlay resolves the tunnel
# server's name with our own DNS query (the C library's resolver would need
# name-service modules a router image lacks) through the resolver file it
# has just written, and routes the server via the underlay gateway.  A CNAME
# is followed; a name that does not exist, or a server that does not
# answer, leaves "0.0.0.0".  (The hostile answers are the unit test's
# table.)
source "$SRC_DIR/tests/lib/common.sh" || exit 1
source "$SRC_DIR/tests/lib/wan.sh"
SANDBOX_STUBS="pppd listen gratarp ledtool" sandbox_reexec "$@"

command -v dnsmasq >/dev/null || skip "dnsmasq is not installed"
wan_isp_link || skip "no veth support"
wan_isp_dns 203.0.113.53 host-record=vpn.isp.net,93.184.216.34 cname=tunnel.isp.net,vpn.isp.net \
    local=/isp.net/ || skip "the ISP's DNS server does not start"

# pptp_start NAME [KEY=VALUE...]: a boot start of PPTP with the server NAME.
pptp_start() {
    local name=$1
    shift
    nv_seed wan_proto=pptp wan_ifname=wan0 pptp_use_dhcp=0 wan_ipaddr=203.0.113.2 \
        wan_netmask=255.255.255.0 pptp_wan_gateway=203.0.113.1 ppp_username=user ppp_passwd=pass \
        ppp_demand=0 lan_ifname=br0 dnsmasq_enable=0 wan_dns=203.0.113.53 pptp_server_ip= \
        "pptp_server_name=$name" "$@"
    service wan_boot start >/tmp/out 2>&1
}

pptp_start vpn.isp.net
check_eq "name: resolved through the ISP's server" 93.184.216.34 "$(nvram get pptp_server_ip)"
check_eq "name: host route to the server via the gateway" "203.0.113.1 wan0" \
    "$(ip -j route show 93.184.216.34 | jq -r '.[0].gateway + " " + .[0].dev')"
check_contains "name: the resolver file named the server" "nameserver 203.0.113.53" "$(cat /tmp/resolv.conf)"

pptp_start tunnel.isp.net.
check_eq "CNAME: followed to the address" 93.184.216.34 "$(nvram get pptp_server_ip)"

pptp_start missing.isp.net
check_eq "no such name: 0.0.0.0" 0.0.0.0 "$(nvram get pptp_server_ip)"

# A server that never answers: the start goes on within its time limit.
pptp_start vpn.isp.net wan_dns=203.0.113.77
check_eq "silent server: 0.0.0.0" 0.0.0.0 "$(nvram get pptp_server_ip)"
check_contains "silent server: pppd still started" "pppd file /tmp/ppp/options.pptp" "$(calls)"
finish
