#!/bin/bash
# service bridging / bridgesif / setportprio against the kernel: extra
# bridges with their spanning tree, timers, priority and MAC; ports with
# priority, hairpin and path cost; a record with a bad field is logged and
# skipped while the others are built; static routes through a new bridge are
# applied; tunnel bridges are left to their service on start and emptied on
# stop; stop takes the ports out and the bridges down.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
source "$SRC_DIR/tests/lib/lanswitch.sh"
sandbox_reexec "$@"

need_bridge_tools
syslog_start

for port in p1 p2 p3 p4 p5; do ip link add "$port" type veth peer name "$port-peer"; done
ip link add EOP1 type bridge

nv_seed lan_hwaddr=02:00:00:00:07:01 br1_hwaddr=02:00:00:00:0b:01 wan_proto=disabled \
    bridges="br1>On>4096>1400>4>6 br2>On>x br3>Off br4" \
    static_route="10.9.0.0:255.255.0.0:0.0.0.0:0:br3" \
    bridgesif="br1>p1>32>1>1>100 br1>p2 br1>p3>x EOP1>p4 br3>p5>>>>7 br9>p2>40>0>1>55"

info() { ip -j -d link show dev "$1" | jq -r ".[0].$2"; }
port() { bridge -j -d link show dev "$1" | jq -r ".[0].$2"; }

check "bridging start" service bridging start
check_eq "br1 spanning tree on" "1" "$(info br1 linkinfo.info_data.stp_state)"
check_eq "br1 priority" "4096" "$(info br1 linkinfo.info_data.priority)"
check_eq "br1 forward delay 4 s" "400" "$(info br1 linkinfo.info_data.forward_delay)"
check_eq "br1 max age 6 s" "600" "$(info br1 linkinfo.info_data.max_age)"
check_eq "br1 MAC of its own" "02:00:00:00:0b:01" "$(info br1 address)"
check_eq "br1 MTU kept for its members" "1400" "$(nvram get br1_mtu)"
check_contains "br1 up" "UP" "$(info br1 'flags | join(",")')"
check_eq "br3 spanning tree off" "0" "$(info br3 linkinfo.info_data.stp_state)"
check_eq "br3 default timers" "1500 2000" "$(info br3 linkinfo.info_data.forward_delay) $(info br3 linkinfo.info_data.max_age)"
check_eq "br3 MAC from lan_hwaddr" "02:00:00:00:07:01" "$(info br3 address)"
check_not "br2 with a bad priority not built" ip link show br2
check_not "br4 without a spanning-tree field not built" ip link show br4
check_eq "static route through br3" "br3" "$(ip -j route show 10.9.0.0/16 | jq -r '.[0].dev')"
syslog_new bridging
check_contains "bad priority logged" "bridging: bridges: skipped record 2 (br2>On>x): bad priority" "$logged"
check_contains "missing field logged" "bridging: bridges: skipped record 4 (br4): bad spanning tree" "$logged"

check "bridgesif start" service bridgesif start
check_eq "br1 ports" "p1 p2" "$(bridge -j link show | jq -r '[.[] | select(.master == "br1") | .ifname] | sort | join(" ")')"
check_eq "p1 priority, cost, hairpin" "32 100 true" "$(port p1 priority) $(port p1 cost) $(port p1 hairpin)"
check_eq "p2 kernel defaults" "32 2 false" "$(port p2 priority) $(port p2 cost) $(port p2 hairpin)"
check_eq "p3 with a bad priority left out" "null" "$(info p3 master)"
check_eq "p4 left to the tunnel bridge" "null" "$(info p4 master)"
check_eq "p5 cost only" "br3 7" "$(info p5 master) $(port p5 cost)"
syslog_new bridgesif
check_contains "bad port record logged" "bridgesif: bridgesif: skipped record 3 (br1>p3>x): bad priority" "$logged"

out=$(service setportprio main br1 2>&1; echo "rc=$?")
check_eq "setportprio needs two arguments" $'syntax: setportprio [bridge] [ifname]\nrc=255' "$out"
check "setportprio br1 p2" service setportprio main br1 p2
check_eq "p2 takes the settings of its other record" "40 55 false" "$(port p2 priority) $(port p2 cost) $(port p2 hairpin)"

ip link set p4 master EOP1
check "bridgesif stop" service bridgesif stop
check_eq "no ports left" "" "$(bridge -j link show | jq -r '[.[] | select(.master) | .ifname] | join(" ")')"

check "bridging stop" service bridging stop
check_not "br1 gone" ip link show br1
check_not "br3 gone" ip link show br3

finish
