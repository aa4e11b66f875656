#!/bin/bash
# service setup_vlans / config_vlan on a switch laid out as the driver's
# /proc/switch files (tests/fixtures/proc_switch, the switch behind eth1):
# the values written per port and VLAN, the lines on standard error, the
# processor port's VLAN interfaces (vconfig is a recording stub; a veth
# stands in for the interface it would make) with their MAC and bridge.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
source "$SRC_DIR/tests/lib/lanswitch.sh"
SANDBOX_STUBS="vconfig" sandbox_reexec "$@"

need_bridge_tools

fixture() {
    rm -rf /run/switch
    cp -r "$SRC_DIR/tests/fixtures/proc_switch" /run/switch
}
run() { with_proc_fixture /run/switch switch service "$@"; }

ip link add br0 type bridge
ip link add vlan1 type veth peer name vlan1-p
ip link add et0 type veth peer name et0-p
ip link set et0 address 02:00:00:00:e0:01

nv_seed lan_ifname=br0 lan_ifnames="vlan1 eth1" vlan1ports="0 1 3 5*" \
    port0vlans="1 17000" port1vlans="1 17000 18000 20000" port2vlans="2 16000" \
    port3vlans="1 21000" port4vlans="2 18000 19000" port5vlans="1 2 16000" \
    portvlan_count=3 portvlanlist="0 1 2" vlan1_hwaddr=02:00:00:00:01:05 \
    wan_ifname=vlan2

fixture
clear_calls
err=$(run setup_vlans start 2>&1 >/dev/null)
check_eq "switch files written" "$(cat <<'EOF'
eth1/port/0/enable 1
eth1/port/0/media 1000FD
eth1/port/1/enable 1
eth1/port/1/media 100HD
eth1/port/2/enable 1
eth1/port/2/media AUTO
eth1/port/3/enable 0
eth1/port/3/media AUTO
eth1/port/4/enable 1
eth1/port/4/media AUTO
eth1/port/5/enable 1
eth1/vlan/0/ports 
eth1/vlan/1/ports 0 1 3 5*
eth1/vlan/2/ports 2t 4 5*
EOF
)" "$(switch_files /run/switch)"
check_eq "standard error" "$(printf '%s\n' "set port 2 to AUTO" "set port 3 to AUTO" "set port 4 to AUTO" \
    "configure vlan ports to " "configure vlan ports to 0 1 3 5*" "configure vlan ports to 2t 4 5*")" "$err"
check_eq "processor port VLANs created on the switch interface" "$(printf '%s\n' \
    "vconfig set_name_type VLAN_PLUS_VID_NO_PAD" "vconfig add eth1 1" \
    "vconfig set_name_type VLAN_PLUS_VID_NO_PAD" "vconfig add eth1 2")" "$(calls)"
check_eq "vlan1 with its MAC in its bridge" "02:00:00:00:01:05 br0" \
    "$(ip -j link show dev vlan1 | jq -r '.[0] | "\(.address) \(.master)"')"

# A VDSL line waiting for its hand-over: nothing is programmed.
fixture
nv_seed wan_vdsl=1 vdsl_state=1
clear_calls
run setup_vlans start 2>/dev/null
check_eq "VDSL: no switch file written" "" "$(switch_files /run/switch)"
check_eq "VDSL: hand-over state reset" "0" "$(nvram get vdsl_state)"
nv_seed wan_vdsl=0

nvram unset port5vlans
run setup_vlans start 2>/dev/null
check_eq "without port5vlans nothing is written" "" "$(switch_files /run/switch)"

# config_vlan: the per-VLAN lists as they stand, and a VLAN interface on the
# Ethernet interface with the MAC of vlan0hwname.
fixture
nv_seed vlan0ports="1 2 3 4 5*" vlan1ports="0 5" vlan2ports="" vlan0hwname=et0 \
    et0macaddr=02:00:00:00:E0:01 vlan1hwname=et1 vlan3hwname=et0
clear_calls
check "config_vlan start" run config_vlan start
check_eq "config_vlan switch files" "$(printf '%s\n' "eth1/enable_vlan 1" "eth1/reset 1" \
    "eth1/vlan/0/ports 1 2 3 4 5*" "eth1/vlan/1/ports 0 5")" "$(switch_files /run/switch)"
check_eq "VLAN interfaces on the interface with that MAC" "$(printf '%s\n' \
    "vconfig set_name_type VLAN_PLUS_VID_NO_PAD" "vconfig add et0 0" "vconfig add et0 3")" "$(calls)"
check_contains "that interface brought up" "UP" "$(ip -j link show dev et0 | jq -r '.[0].flags | join(",")')"

finish
