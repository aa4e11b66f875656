#!/bin/bash
# service vlantagging / bonding / stabridge.  802.1ad interfaces are made
# with the real ip; where the kernel has no VLAN support the refusal must
# give one log line and leave the LAN as it was.  vconfig, the module tools,
# ifenslave, iwpriv and relayd are recording stubs (this kernel has no 802.1Q
# or bonding, and there is no radio): their exact calls are checked.  Bond
# devices are stood in for by veths named bond0 and bond1.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
source "$SRC_DIR/tests/lib/lanswitch.sh"
SANDBOX_STUBS="gratarp ead wl event vconfig insmod rmmod modprobe ifenslave iwpriv relayd" sandbox_reexec "$@"

command -v route >/dev/null || skip "route (net-tools) is not installed"
need_bridge_tools
syslog_start

for port in ixp0 ixp1 ixp2 wlan0 bond0 bond1; do ip link add "$port" type veth peer name "$port-p"; done
nv_seed wan_ifname2=ixp0 wan_proto=dhcp lan_ipaddr=192.168.7.1 lan_netmask=255.255.255.0
check "lan start" service lan start
lan_state() { ip -j -4 addr show dev br0 | jq -r '.[0] | "\(.flags | index("UP") != null) \(.addr_info[0].local)"'; }
lan_before="true 192.168.7.1"
check_eq "LAN up with its address" "$lan_before" "$(lan_state)"

# --- VLAN tags ------------------------------------------------------------
dot1ad=0
if ip link add link ixp2 name ixp2.9 type vlan proto 802.1ad id 9 2>/dev/null; then
    dot1ad=1
    ip link del ixp2.9
fi
nv_seed vlan_tags="ixp1>7>3>1 ixp1>8>2 ixp1>4095>0>0 ixp1>9>5>0" ixp1.9_bridged=0 \
    ixp1.9_ipaddr=10.9.0.1 ixp1.9_netmask=255.255.255.0
clear_calls
check "vlantagging start" service vlantagging start
egress() { for n in 0 1 2 3 4 5 6 7; do echo "vconfig set_egress_map $1 $n $2"; done; }
check_eq "802.1Q interfaces through vconfig, in list order" \
    "$(printf '%s\n' "vconfig set_name_type DEV_PLUS_VID_NO_PAD" "vconfig add ixp1 8"; egress ixp1.8 2
       printf '%s\n' "vconfig set_name_type DEV_PLUS_VID_NO_PAD" "vconfig add ixp1 9"; egress ixp1.9 5)" \
    "$(calls | grep '^vconfig')"
syslog_new vlantagging
check_contains "a bad VLAN id is logged" "vlantagging: vlan_tags: skipped record 3 (ixp1>4095>0>0): bad VLAN id" "$logged"
if ((dot1ad)); then
    check_eq "802.1ad interface in the kernel" "802.1ad 7 up" \
        "$(ip -j -d link show dev ixp1.7 | jq -r '.[0] | "\(.linkinfo.info_data.protocol) \(.linkinfo.info_data.id) \(.operstate | ascii_downcase)"')"
    check_eq "every priority mapped to 3" "3 3 3 3 3 3 3 3" \
        "$(ip -j -d link show dev ixp1.7 | jq -r '[.[0].linkinfo.info_data.egress_qos.mapping[].to] | map(tostring) | join(" ")')"
else
    skip_check "802.1ad interface in the kernel" "this kernel has no VLAN support"
    check_eq "the refused 802.1ad interface is logged once" \
        "vlantagging: ixp1.7: not created (ip exited with 2)" "$(grep -F 'ixp1.7' <<<"$logged")"
fi
check_eq "the LAN is untouched" "$lan_before" "$(lan_state)"

# vconfig refusing: one line, no egress maps for that interface.
echo 1 >/run/sandbox/stubs/vconfig.rc
nv_seed vlan_tags="ixp1>8>2"
clear_calls
service vlantagging start
check_eq "a refused 802.1Q interface stops at the refusal" "vconfig set_name_type DEV_PLUS_VID_NO_PAD" "$(calls | grep '^vconfig')"
syslog_new vlantagging
check_eq "and is logged once" "vlantagging: ixp1.8: not created (vconfig exited with 1)" "$logged"
rm /run/sandbox/stubs/vconfig.rc

# Stop: 802.1Q names through vconfig, 802.1ad ones through ip, only those
# that exist (veths stand in for them).
nv_seed vlan_tags="ixp1>7>3>1 ixp1>8>2 ixp1>6>0>1"
ip link add ixp1.7 type veth peer name v7-p
ip link add ixp1.8 type veth peer name v8-p
clear_calls
check "vlantagging stop" service vlantagging stop
check_eq "vconfig on stop" $'vconfig set_name_type DEV_PLUS_VID_NO_PAD\nvconfig rem ixp1.8' "$(calls | grep '^vconfig')"
check_not "802.1ad interface deleted" ip link show ixp1.7
ip link del ixp1.8

# --- Bonding --------------------------------------------------------------
nv_seed bondings="bond0>ixp2 bond0>wlan0 bond1>" bonding_number=2 bonding_type=active-backup \
    wlan0_mode=wdsap bridgesif="br0>bond0 br0>bond1"
clear_calls
check "bonding start" service bonding start
check_eq "module, WDS slave and slaves, in order" "$(printf '%s\n' \
    "rmmod bonding" "rmmod qca-nss-vlan" "rmmod bonding" \
    "insmod bonding miimon=1000 downdelay=200 updelay=200 mode=active-backup max_bonds=2 xmit_hash_policy=layer2+3" \
    "modprobe qca-nss-vlan" "ifenslave bond0 ixp2" "iwpriv wlan0 wdssep 0" "ifenslave bond0 wlan0")" "$(calls)"
check_eq "bonds joined their bridge" "bond0 br0 bond1 br0" \
    "$(for b in bond0 bond1; do printf '%s %s ' "$b" "$(ip -j link show dev $b | jq -r '.[0].master')"; done | sed 's/ $//')"
syslog_new bonding
check_contains "a record without a slave is logged" "bonding: bondings: skipped record 3 (bond1>): bad slave" "$logged"

check "bonding stop" service bonding stop
check_eq "bonds out of the bridge and down" "null DOWN null DOWN" \
    "$(for b in bond0 bond1; do ip -j link show dev $b | jq -r '.[0] | "\(.master) \(.operstate)"'; done | tr '\n' ' ' | sed 's/ $//')"

# No records: no module, but the bonds still join their bridges.
nv_seed bondings=
clear_calls
check "bonding start without records" service bonding start
check_eq "only the module removed" "rmmod bonding" "$(calls)"
check_eq "bonds joined their bridge" "br0 br0" "$(ip -j link show dev bond0 | jq -r '.[0].master') $(ip -j link show dev bond1 | jq -r '.[0].master')"

# The module refusing to load: one line.
echo 1 >/run/sandbox/stubs/insmod.rc
nv_seed bondings="bond0>ixp2"
service bonding start
syslog_new bonding
check_eq "a refused module is logged" "bonding: the bonding module did not load (insmod exited with 1)" "$logged"
rm /run/sandbox/stubs/insmod.rc
check_eq "the LAN is untouched" "$lan_before" "$(lan_state)"

# --- Client-bridge relay --------------------------------------------------
mock_dir /sys/class/ieee80211
mkdir /sys/class/ieee80211/phy0
nv_seed wlan0_mode=wet wlan0_relayd_gw_auto=0 wlan0_relayd_gw_ipaddr=192.168.7.254
relay_call() { wait_for 5 grep -q '^relayd' /run/sandbox/calls.log; calls | grep '^relayd'; }
clear_calls
check "stabridge start" service stabridge start
check_eq "relay with a fixed gateway" "relayd -I br0 -I wlan0 -G 192.168.7.254 -L 192.168.7.1 -D -B" "$(relay_call)"
nv_seed wlan0_relayd_gw_auto=1 wlan0_relayd_debug=1
clear_calls
service stabridge start
check_eq "relay finding the gateway, with debug output" "relayd -I br0 -I wlan0 -L 192.168.7.1 -D -B -dd" "$(relay_call)"
nv_seed wlan0_relayd_gw_auto=0 wlan0_relayd_gw_ipaddr='1.2.3.4 -x' wlan0_relayd_debug=0
clear_calls
service stabridge start
check_eq "no relay with a bad gateway" "" "$(calls)"
syslog_new stabridge
check_eq "and why" "stabridge: wlan0_relayd_gw_ipaddr is not an address: the relay is not started" "$logged"

finish
