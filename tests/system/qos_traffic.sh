#!/bin/bash
# Real traffic through the shaped router: a bulk upload from the LAN host
# to the WAN host runs at the configured uplink rate (and a download at the
# downlink rate, through the inbound queue device), where without shaping
# it runs many times faster; prioritised pings keep a low round trip while
# the bulk fills its queue; and the class mark of a service survives the
# firewall's WAN marking (TOS clearing on).  Ratios only: the machine may
# be loaded.
source "$SRC_DIR/tests/lib/common.sh"
SANDBOX_STUBS="insmod rmmod modprobe vconfig wrtbwmon" sandbox_reexec "$@"

source "$SRC_DIR/tests/lib/firewall.sh"
source "$SRC_DIR/tests/lib/qos.sh"
fw_topology_needs
command -v tc >/dev/null || skip "tc is not installed"
tc qdisc add dev lo root handle 1: htb 2>/dev/null || skip "this kernel lacks htb"
tc qdisc del dev lo root
fw_topology

# Unshaped first: what the link carries on its own.
qos_seed wshaper_enable=0 filter_tos=1 "svqos_svcs=bulk tcp 5000:5100 40 |"
service firewall start >/dev/null 2>&1
free_up=$(bulk up 2)

nv_seed wshaper_enable=1
service firewall start >/dev/null 2>&1
iptables -t mangle -Z
up=$(bulk up 3)
echo "# uplink 1000 kbit/s: shaped $up kbit/s, unshaped $free_up kbit/s"
check "the upload keeps under the uplink rate" below "$up" 1150
check "the upload still flows" below 500 "$up"
check "without shaping the link is far faster" below "$((up * 5))" "$free_up"
down=$(bulk down 3)
echo "# downlink 4000 kbit/s: shaped $down kbit/s"
check "the download keeps under the downlink rate" below "$down" 4600
check "the download still flows" below 2000 "$down"

# The service's class mark survives the firewall's WAN flag: the bulk went
# into its class, and the flag's own rule saw the same packets; a transfer
# of no service stays in the default class.
bulk_bytes=$(class_bytes eth0 1:40)
default_bytes=$(class_bytes eth0 1:30)
echo "# eth0: class 1:40 $bulk_bytes bytes, default class $default_bytes bytes"
check "the service's packets went into their class" below "$((default_bytes * 10))" "$bulk_bytes"
bulk up 2 6001 >/dev/null
other_bytes=$(($(class_bytes eth0 1:30) - default_bytes))
check "a transfer of no service went into the default class" \
    below "$(($(class_bytes eth0 1:40) - bulk_bytes + 1000))" "$other_bytes"
tos=$(iptables -t mangle -L POSTROUTING -v -x -n | awk '/TOS/ { print $2; exit }')
check "the WAN flag marked them too" below "$((bulk_bytes * 9 / 10))" "${tos:-0}"

# Pings in the top class keep a short round trip while the bulk upload
# fills the default class; in the bulk's own class they wait behind it.
rtt_while_bulk() {
    ip netns exec wan python3 "$SRC_DIR/tests/lib/qos_bulk.py" serve 203.0.113.1 5200 up 6 >/dev/null &
    local server=$!
    ip netns exec lan python3 "$SRC_DIR/tests/lib/qos_bulk.py" connect 203.0.113.1 5200 up 6 &
    local client=$!
    sleep 1.5
    median_rtt 12
    wait "$client" "$server"
}
nv_seed "svqos_svcs=" "svqos_pkts=ICMP |"
service qos start >/dev/null 2>&1
fast=$(rtt_while_bulk)
nv_seed "svqos_pkts="
service qos start >/dev/null 2>&1
slow=$(rtt_while_bulk)
echo "# round trip during the bulk: prioritised $fast ms, not prioritised $slow ms ($(ratio "$fast" "$slow"))"
check "prioritised pings: a third of the bulk's wait at most" below "$fast" "$(awk -v s="$slow" 'BEGIN { print s / 3 }')"
finish
