#!/bin/bash
# A bridged server: the server router joins tap2 to its LAN bridge and
# hands out addresses from its pool; a TAP client reaches a host on the
# server's LAN as if it stood there, and the route pushed with
# openvpn_redirgate 2 is the LAN's network (address and mask), whatever the
# router's own address in it.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="insmod rmmod modprobe" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/vpn.sh"
vpn_needs
command -v brctl >/dev/null || skip "brctl (bridge-utils) is not installed"
vpn_topology || skip "the two routers cannot be cabled here"
vpn_keys || skip "openssl could not make the certificates"

# The server router's LAN: br0 (10.77.0.1/16) with a host at 10.77.0.50.
ip netns add srvlan
ip -n srv link add br0 type bridge || skip "no bridge in this kernel"
ip -n srv link add lanp type veth peer name eth0 netns srvlan
ip -n srv link set lanp master br0 up
ip -n srv link set br0 up
ip -n srv addr add 10.77.0.1/16 dev br0
ip -n srvlan link set eth0 up
ip -n srvlan addr add 10.77.0.50/16 dev eth0

vpn_seed_server lan_ipaddr=10.77.3.1 lan_netmask=255.255.0.0 openvpn_tuntap=tap openvpn_proxy=0 \
    openvpn_gateway=10.77.0.1 openvpn_mask=255.255.0.0 openvpn_startip=10.77.1.100 \
    openvpn_endip=10.77.1.150 openvpn_redirgate=2 openvpn_allowcnwan=0
srv service openvpnserver start >/dev/null 2>&1
vpn_seed_client openvpncl_tuntap=tap openvpncl_nat=0
service openvpn start >/dev/null 2>&1

srv_lan_up() { busybox ping -c 1 -W 1 10.77.0.50 >/dev/null 2>&1; }
check "the client reaches the server's LAN" wait_for 30 srv_lan_up
check_contains "tap2 is a port of the server's bridge" "master br0" "$(ip -n srv link show tap2)"
check_contains "the client's address from the pool" "inet 10.77.1.100/16" "$(ip addr show tap1)"
check_contains "the LAN's network pushed" 'push "route 10.77.0.0 255.255.0.0 vpn_gateway"' \
    "$(srv cat /tmp/openvpn/openvpn.conf)"

srv service openvpnserver stop >/dev/null 2>&1
check "server stopped" wait_for 10 sh -c '! pidof openvpnserver'
check_eq "tap2 left the bridge" "" "$(ip -n srv link show master br0 | grep tap2)"

vpn_stop_all
finish
