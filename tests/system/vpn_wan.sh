#!/bin/bash
# The VPN follows the WAN: bringing the WAN up (`service wan_boot start`)
# starts the client, and the server when openvpn_onwan is 1; taking it down
# (`service wan stop`) stops them.  With openvpn_onwan 0 only the service
# openvpnserversys starts and stops the server.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="insmod rmmod modprobe vconfig wrtbwmon gratarp ledtool" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/vpn.sh"
vpn_needs
vpn_topology || skip "the two routers cannot be cabled here"
vpn_keys || skip "openssl could not make the certificates"
runs() { pidof "$1" >/dev/null; }
gone() { ! pidof "$1" >/dev/null; }

vpn_seed_server openvpn_onwan=1 wan_dns=198.51.100.1
vpn_seed_client lan_ifname=br0 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0
srv service openvpnserversys start >/dev/null 2>&1
check_not "onwan 1: openvpnserversys starts nothing" runs openvpnserver
srv service wan_boot start >/dev/null 2>&1
check "the server's WAN start starts the server" wait_for 10 runs openvpnserver
service wan_boot start >/dev/null 2>&1
vpn_wait_up "the client's WAN start brings the tunnel up"

service wan stop >/dev/null 2>&1
check "the client's WAN stop stops the client" wait_for 10 gone openvpn
srv service wan stop >/dev/null 2>&1
check "the server's WAN stop stops the server" wait_for 10 gone openvpnserver

srv_seed openvpn_onwan=0
srv service wan_boot start >/dev/null 2>&1
check_not "onwan 0: the WAN start leaves the server off" runs openvpnserver
srv service openvpnserversys start >/dev/null 2>&1
check "onwan 0: openvpnserversys starts the server" wait_for 10 runs openvpnserver
srv service wan stop >/dev/null 2>&1
check "onwan 0: the WAN stop leaves the server running" runs openvpnserver
srv service openvpnserversys stop >/dev/null 2>&1
check "onwan 0: openvpnserversys stops it" wait_for 10 gone openvpnserver

vpn_stop_all
finish
