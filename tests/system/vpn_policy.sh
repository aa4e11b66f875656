#!/bin/bash
# Policy routing and the kill switch, with real traffic: two LAN hosts of
# the client router ping the internet host, and the ISP's counters tell
# whether a ping came through the tunnel (from the server router's address)
# or straight through the WAN.  The firewall runs on the client router, and
# a rebuild re-applies the VPN's firewall script without a second copy of
# any rule.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="insmod rmmod modprobe vconfig wrtbwmon" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/vpn.sh"
source "$SRC_DIR/tests/lib/firewall.sh"
vpn_needs
vpn_topology || skip "the two routers cannot be cabled here"
vpn_lan || skip "no bridge in this kernel"
vpn_keys || skip "openssl could not make the certificates"
fw_seed_gateway
vpn_seed_server openvpn_redirgate=1
rules() { iptables-save | grep '^-'; }
fw_start() { service firewall start >/dev/null 2>&1; }
fw_start

# Listed sources through the tunnel, with the kill switch: before the
# tunnel is up, the listed host has no way out at all.
vpn_seed_client openvpncl_route=$'192.168.1.10\n# the NAS stays out\n192.168.1.300\n10.0.0.0/33' \
    openvpncl_spbr=1 openvpncl_killswitch=1
client_start
check_contains "table 10 prohibits" "prohibit default" "$(ip route show table 10)"
check_contains "the listed host's rule" "from 192.168.1.10 lookup 10" "$(ip rule)"
check_eq "invalid lines left out" 1 "$(ip rule | grep -c 'lookup 10')"
check_not_contains "no general kill switch" "-A FORWARD -o eth0 -j DROP" "$(rules)"
check_eq "tunnel down: the listed host is blocked" none "$(path_of lan1)"
check_eq "tunnel down: the other host uses the WAN" wan "$(path_of lan2)"

srv service openvpnserver start >/dev/null 2>&1
vpn_wait_up "tunnel up"
check_eq "the listed host goes through the tunnel" tunnel "$(path_of lan1)"
check_eq "the other host still uses the WAN" wan "$(path_of lan2)"
check_not_contains "the pushed default route is ignored" "0.0.0.0/1" "$(ip route show)"

# The rule set loaded now knows tun1; the next rebuilds must give it again.
fw_start
before=$(rules)
check_eq "the rebuild re-applied the script's rule, once" 1 \
    "$(grep -c -- '-A POSTROUTING -o tun1 -j MASQUERADE' <<<"$before")"
fw_start
check_eq "another rebuild gives the same rules" "$before" "$(rules)"
sh /tmp/openvpncl_fw.sh
check_eq "running the script again adds nothing" "$before" "$(rules)"

# The daemon ends (its down script runs): while the client is on, the kill
# switch holds.
kill "$(pidof openvpn)"
check "the client daemon ended" wait_for 10 sh -c '! pidof openvpn'
check_eq "daemon gone: the listed host is blocked" none "$(path_of lan1)"

# Switched off after its daemon died: the stop still clears table 10.
nv_seed openvpncl_enable=0
service openvpn stop >/dev/null 2>&1
check_eq "disabled: no rule points to table 10" "" "$(ip rule | grep 'lookup 10')"
check_eq "disabled: table 10 empty" "" "$(ip route show table 10)"
check_eq "disabled: the listed host uses the WAN" wan "$(path_of lan1)"

# Everything through the tunnel but the listed source, which escapes by
# the WAN; nothing else may leave by the WAN.
vpn_seed_client openvpncl_route=192.168.1.10 openvpncl_spbr=2 openvpncl_killswitch=1
client_start
vpn_wait_up "tunnel up for the WAN escape"
check_contains "general kill switch" "-A FORWARD -o eth0 -j DROP" "$(rules)"
check_contains "the escape accepts the listed source" "-A vpn-pbr -s 192.168.1.10/32 -j ACCEPT" "$(rules)"
check_eq "the listed host escapes by the WAN" wan "$(path_of lan1)"
check_eq "the other host goes through the tunnel" tunnel "$(path_of lan2)"

# The daemon is killed outright (no down script) and the firewall rebuilt,
# which adds a kill switch rule of its own.
kill -9 "$(pidof openvpn)"
check "the client daemon killed" wait_for 10 sh -c '! pidof openvpn'
fw_start
check_eq "tunnel gone: the other host is blocked" none "$(path_of lan2)"
check_eq "tunnel gone: the listed host still escapes" wan "$(path_of lan1)"
nv_seed openvpncl_enable=0
service openvpn stop >/dev/null 2>&1
check_not_contains "disabled: no kill switch rule left" "-o eth0 -j DROP" "$(rules)"
check_eq "disabled: the other host uses the WAN" wan "$(path_of lan2)"

vpn_stop_all
finish
