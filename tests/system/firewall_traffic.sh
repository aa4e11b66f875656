#!/bin/bash
# Real traffic through the loaded rule set, between a WAN host, the router
# and a LAN host in namespaces of their own: masquerading, a port forward,
# remote management limited to an allowed source, and an open router after
# `firewall stop`.
source "$SRC_DIR/tests/lib/common.sh"
SANDBOX_STUBS="insmod rmmod modprobe vconfig wrtbwmon" sandbox_reexec "$@"

command -v iptables-restore >/dev/null || skip "iptables-restore is not installed"
command -v busybox >/dev/null || skip "busybox (httpd) is not installed"
command -v python3 >/dev/null || skip "python3 is not installed"
ip netns add probe 2>/dev/null || skip "no network namespaces"
ip netns del probe

# WAN side: two hosts on one link, 203.0.113.1 (allowed to manage the
# router) and 203.0.113.2 (not).  LAN side: 192.168.1.50 behind br0.
ip netns add wan
ip netns add lan
ip link add eth0 type veth peer name w0 netns wan
ip link add lan0 type veth peer name l0 netns lan
ip link add br0 type bridge
ip link set lan0 master br0
for i in eth0 lan0 br0; do ip link set "$i" up; done
ip addr add 203.0.113.5/24 dev eth0
ip addr add 192.168.1.1/24 dev br0
ip -n wan link set lo up
ip -n wan link set w0 up
ip -n wan addr add 203.0.113.1/24 dev w0
ip -n wan addr add 203.0.113.2/24 dev w0
ip -n lan link set lo up
ip -n lan link set l0 up
ip -n lan addr add 192.168.1.50/24 dev l0
ip -n lan route add default via 192.168.1.1

mkdir -p /tmp/www
echo hello >/tmp/www/index.html
# The router's own web interface and SSH stand-in, a LAN server on 80 and
# 81, a WAN server on 80.
busybox httpd -p 80 -h /tmp/www
busybox httpd -p 22 -h /tmp/www
ip netns exec lan busybox httpd -p 80 -h /tmp/www
ip netns exec lan busybox httpd -p 81 -h /tmp/www
ip netns exec wan busybox httpd -p 80 -h /tmp/www

# connects NS SOURCE DEST PORT: a TCP connection from SOURCE succeeds.
connects() {
    ip netns exec "$1" python3 - "$2" "$3" "$4" <<'EOF'
import socket, sys
s = socket.socket()
s.settimeout(1.0)
s.bind((sys.argv[1], 0))
try:
    s.connect((sys.argv[2], int(sys.argv[3])))
except OSError:
    sys.exit(1)
EOF
}

nv_seed wk_mode=gateway wan_proto=static wan_ifname=eth0 wan_ipaddr=203.0.113.5 \
    wan_netmask=255.255.255.0 lan_ifname=br0 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 \
    sshd_port=22 sshd_enable=1 http_lanport=80 block_loopback=1 block_ident=1 upnp_enable=0 \
    sfe=0 ipv6_enable=0 \
    remote_management=1 http_wanport=8080 remote_mgt_ssh=1 sshd_wanport=2222 \
    remote_ip_any=0 "remote_ip=203.0.113.1 1" \
    "forward_spec=web:on:tcp:8888:192.168.1.50:80"
service firewall start >/dev/null 2>&1

# Before the rules: a WAN host reaches the router on its LAN address only
# with a route there; give it one, as a hostile neighbour would.
ip -n wan route add 192.168.1.0/24 via 203.0.113.5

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

service firewall stop >/dev/null 2>&1
save=$(iptables-save)
check_not_contains "tables empty after stop" "-A " "$save"
check "after stop the LAN address answers the WAN" connects wan 203.0.113.2 192.168.1.1 80
check_not "after stop no translation" connects wan 203.0.113.2 203.0.113.5 8888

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
