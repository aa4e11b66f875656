#!/bin/bash
# Real traffic through the loaded rule set, between a WAN host, the router
# and a LAN host in namespaces of their own: masquerading, a port forward,
# remote management limited to an allowed source, and a WAN side that stays
# closed while the WAN is down and after `firewall stop`.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="insmod rmmod modprobe vconfig wrtbwmon" sandbox_reexec "$@"

source "$SRC_DIR/tests/lib/firewall.sh"
fw_topology_needs
fw_topology
fw_seed_gateway remote_management=1 http_wanport=8080 remote_mgt_ssh=1 sshd_wanport=2222 \
    remote_ip_any=0 "remote_ip=203.0.113.1 1" "forward_spec=web:on:tcp:8888:192.168.1.50:80"
service firewall start >/dev/null 2>&1

check "LAN to WAN through masquerading" connects lan 192.168.1.50 203.0.113.1 80
check "WAN reaches the forwarded port" connects wan 203.0.113.2 203.0.113.5 8888
check_not "WAN does not reach an unforwarded LAN port" connects wan 203.0.113.2 192.168.1.50 81
check_not "WAN does not reach the router's web on the WAN address" connects wan 203.0.113.2 203.0.113.5 80
check "allowed source manages the router" connects wan 203.0.113.1 203.0.113.5 8080
check "allowed source reaches SSH" connects wan 203.0.113.1 203.0.113.5 2222
check_not "other source cannot manage" connects wan 203.0.113.2 203.0.113.5 8080
check_not "other source cannot reach SSH" connects wan 203.0.113.2 203.0.113.5 2222
# The LAN address of the router, straight from the WAN, bypassing the DNAT
# that carries the source limit.
check_not "other source cannot manage via the LAN address" connects wan 203.0.113.2 192.168.1.1 80
check_not "other source cannot reach SSH via the LAN address" connects wan 203.0.113.2 192.168.1.1 22
check "LAN reaches the router" connects lan 192.168.1.50 192.168.1.1 80

# While the WAN is down, and after a teardown (the WAN code tears down on
# every address change), the WAN side stays closed; the LAN keeps the
# router and its way out.
nv_seed wan_ipaddr=0.0.0.0
service firewall start >/dev/null 2>&1
check_not "WAN down: the WAN cannot reach the router" connects wan 203.0.113.2 192.168.1.1 80
check_not "WAN down: nor a LAN host" connects wan 203.0.113.2 192.168.1.50 80
check "WAN down: the LAN reaches the router" connects lan 192.168.1.50 192.168.1.1 80
nv_seed wan_ipaddr=203.0.113.5
service firewall start >/dev/null 2>&1

service firewall stop >/dev/null 2>&1
check_not "after stop the WAN cannot reach the router" connects wan 203.0.113.2 192.168.1.1 80
check_not "after stop nor a LAN host" connects wan 203.0.113.2 192.168.1.50 80
check_not "after stop no translation" connects wan 203.0.113.2 203.0.113.5 8888
check "after stop the LAN reaches the router" connects lan 192.168.1.50 192.168.1.1 80
check "after stop the LAN reaches the WAN" connects lan 192.168.1.50 203.0.113.1 80
nv_seed filter=off
service firewall stop >/dev/null 2>&1
check "after stop with the filter off the router is open" connects wan 203.0.113.2 192.168.1.1 80
nv_seed filter=on

# A PPTP WAN: the tunnel (a veth named ppp0 stands in for it) carries the
# WAN address, eth0 the ISP's local network.  A neighbour on that network
# must not open connections into the LAN; the LAN still reaches it.
ip link add ppp0 type veth peer name ppp0peer
ip link set ppp0 up
ip addr flush dev eth0
ip addr add 10.64.0.5/24 dev eth0
ip addr add 203.0.113.5/32 dev ppp0
ip -n wan addr add 10.64.0.9/24 dev w0
ip -n wan route replace 192.168.1.0/24 via 10.64.0.5
nv_seed wan_proto=pptp pptp_get_ip=203.0.113.5 pppd_pppifname=ppp0 wan_ipaddr=10.64.0.5
service firewall start >/dev/null 2>&1
check "PPTP: LAN reaches the ISP's local network" connects lan 192.168.1.50 10.64.0.9 80
check_not "PPTP: a neighbour there cannot open a LAN port" connects wan 10.64.0.9 192.168.1.50 80
check_not "PPTP: nor the router's web interface" connects wan 10.64.0.9 192.168.1.1 80

finish
