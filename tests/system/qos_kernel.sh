#!/bin/bash
# The shaper against the real kernel: the queue tree, filters and marking
# chains a start leaves (tc and iptables-save), for service classes and for
# clients by MAC, address and interface; a second start and a firewall
# rebuild leave the same state; the stop leaves no root queue on any
# interface it touched, no marking chain and qos_done 0.
source "$SRC_DIR/tests/lib/common.sh"
SANDBOX_STUBS="insmod rmmod modprobe vconfig wrtbwmon" sandbox_reexec "$@"

source "$SRC_DIR/tests/lib/firewall.sh"
source "$SRC_DIR/tests/lib/qos.sh"
fw_topology_needs
command -v tc >/dev/null || skip "tc is not installed"
command -v jq >/dev/null || skip "jq is not installed"
tc qdisc add dev lo root handle 1: htb 2>/dev/null || skip "this kernel lacks htb"
tc qdisc del dev lo root
fw_topology
ip link add wlan1 type veth peer name wlan1p
ip link set wlan1 master br0
ip link set wlan1 up
qos_seed ipv6_enable=1 "svqos_svcs=web tcp 80 10 | dns both 53 100 |" "svqos_pkts=ICMP | ACK |" \
    "svqos_macs=00:11:22:33:44:55 100 200 user 0 20 |" "svqos_ips=192.168.1.50 300 400 0 10 |" \
    "svqos_devs=wlan1 0 0 0 30 none |" wlan1_bridged=1
service firewall start >/dev/null 2>&1

# The tree on the WAN port and on imq0, with the five levels and the clients.
check_eq "WAN root queue" htb "$(root_kind eth0)"
check_eq "inbound root queue" htb "$(root_kind imq0)"
want="1:1 1:10 1:100 1:20 1:210 1:211 1:212 1:213 1:214 1:215 1:216 1:220 1:221 1:222 1:223 "
want+="1:224 1:225 1:226 1:230 1:231 1:232 1:233 1:234 1:235 1:236 1:30 1:40 "
check_eq "WAN classes" "$want" "$(classes eth0)"
check_eq "inbound classes" "$want" "$(classes imq0)"
check_contains "a client's own uplink rate caps its classes" "leaf 213: prio 2 rate 13Kbit ceil 100Kbit" \
    "$(tc class show dev eth0)"
filters=$(tc -j filter show dev eth0 | jq -c '.[] | select(.options.flowid) | [.protocol, .pref, .options.flowid]' | sort -u | tr '\n' ' ')
for f in '["ip",15,"1:100"]' '["ipv6",16,"1:100"]' '["ip",3,"1:40"]' '["ip",1,"1:100"]' '["ip",17,"1:213"]' '["ipv6",18,"1:233"]'; do
    check_contains "WAN filter $f" "$f" "$filters"
done
check_contains "traffic from the WAN reaches imq0" '"to_dev":"imq0"' \
    "$(tc -j filter show dev eth0 ingress)"

# The marking chains, hooked first, and the interface's chain reached by its
# bridge port.
m4=$(iptables-save -t mangle)
check_eq "PREROUTING starts with FILTER_IN" "-A PREROUTING -j FILTER_IN" "$(grep -m1 '^-A PREROUTING' <<<"$m4")"
check_eq "POSTROUTING starts with FILTER_OUT" "-A POSTROUTING -j FILTER_OUT" "$(grep -m1 '^-A POSTROUTING' <<<"$m4")"
for rule in "-A SVQOS_SVCS -p tcp -m tcp --dport 80 -j MARK --set-xmark 0xa00/0xfff00" \
    "-A FILTER_OUT -p icmp -j CLASSIFY --set-class 0001:0100" \
    "-A FILTER_IN -m mac --mac-source 00:11:22:33:44:55 -m mark --mark 0x0/0xfff00 -j MARK --set-xmark 0xd500/0xfff00" \
    "-A FILTER_OUT -s 192.168.1.50/32 -m mark --mark 0x0/0xfff00 -j MARK --set-xmark 0xdf00/0xfff00" \
    "-A FILTER_IN -m physdev --physdev-in wlan1 -j FILTER_wlan1_IN" \
    "-A FILTER_wlan1_OUT -m mark --mark 0x0/0xfff00 -j MARK --set-xmark 0xe900/0xfff00" \
    "-A FILTER_IN -j CONNMARK --save-mark --nfmask 0x700fff00 --ctmask 0x700fff00"; do
    check_contains "IPv4: ${rule:0:60}" "$rule" "$m4"
done
m6=$(ip6tables-save -t mangle)
check_contains "IPv6: ICMPv6 to the top class" "-A FILTER_OUT -p ipv6-icmp -j CLASSIFY --set-class 0001:0100" "$m6"
check_contains "IPv6: the MAC client" "-A FILTER_IN -m mac --mac-source 00:11:22:33:44:55 -m mark --mark 0x0/0xfff00 -j MARK --set-xmark 0xd500/0xfff00" "$m6"
check_eq "qos_done" 1 "$(nvram get qos_done)"
check_eq "client files" $'00:11:22:33:44:55\n192.168.1.50' "$(cat /tmp/aqos_macs /tmp/aqos_ips)"
check "the bridge port taken down for its classes is up again" ip -j link show wlan1 up
check_contains "and still up" '"UP"' "$(ip -j link show wlan1 | jq -c '.[0].flags')"

# Nothing piles up: a second start, and the firewall rebuild that ends
# with a start, leave the same state.
before=$(qos_state)
service qos start >/dev/null 2>&1
check_eq "a second start leaves the same state" "$before" "$(qos_state)"
service firewall start >/dev/null 2>&1
check_eq "a firewall rebuild leaves the same shaping" "$before" "$(qos_state)"

# The LAN side: the bridge filter switches, and the WAN keeps its filters.
nv_seed wshaper_dev=LAN
out=$(service qos start 2>&1)
check_eq "LAN side: bridged IPv4 through netfilter" 1 "$(cat /proc/sys/net/bridge/bridge-nf-call-iptables)"
check_contains "LAN side: the WAN keeps its filters" '"flowid":"1:100"' "$(tc -j filter show dev eth0)"
check_contains "LAN side without IMQ says so" "this system lacks the IMQ target: traffic of the LAN side is not queued" "$out"
nv_seed wshaper_dev=WAN qos_type=1
out=$(service qos start 2>&1)
check_contains "hfsc missing: one line" "this kernel lacks the hfsc queue: the tree is htb" "$out"
check_eq "hfsc missing: htb" htb "$(root_kind eth0)"
nv_seed qos_type=0

# The stop: no root queue of ours, no inbound device or redirection, no
# marking chain; the firewall's own mangle rules stay.
service qos stop >/dev/null 2>&1
check_eq "stop: WAN root queue gone" noqueue "$(root_kind eth0)"
check_not "stop: imq0 gone" ip link show imq0
check_eq "stop: no ingress hook left" "" "$(tc qdisc show dev eth0 ingress)"
m4=$(iptables-save -t mangle)
check_not_contains "stop: no marking chain" "FILTER_" "$m4"
check_not_contains "stop: no service chain" "SVQOS" "$m4"
check_contains "stop: the firewall's rules stay" "TCPMSS --clamp-mss-to-pmtu" "$m4"
check_not_contains "stop: none in IPv6 either" "FILTER_" "$(ip6tables-save -t mangle)"
check_eq "stop: qos_done" 0 "$(nvram get qos_done)"
check_eq "stop: bridge filter switch off" 0 "$(cat /proc/sys/net/bridge/bridge-nf-call-iptables)"

# A stop without a start still clears the root queues of the usual kinds,
# and only theirs.
tc qdisc add dev eth0 root handle 5: htb
tc qdisc add dev br0 root handle 5: htb
service qos stop >/dev/null 2>&1
check_eq "stop without start: eth0 cleared" noqueue "$(root_kind eth0)"
check_eq "stop without start: br0 keeps its queue" htb "$(root_kind br0)"
tc qdisc del dev br0 root

# Starts that stop early build nothing: no rates, or a WAN-side shaper
# without a WAN.
for seeds in "wshaper_uplink=" "wan_proto=disabled"; do
    nv_seed "$seeds"
    service qos start >/dev/null 2>&1
    check_eq "start with $seeds: no tree" noqueue "$(root_kind eth0)"
    check_not_contains "start with $seeds: no chains" "FILTER_IN" "$(iptables-save -t mangle)"
done
nv_seed wshaper_uplink=1000 wan_proto=static

# The firewall's teardown takes the shaper down first, with nothing left.
service firewall start >/dev/null 2>&1
check_eq "shaping again after the rebuild" htb "$(root_kind eth0)"
service firewall stop >/dev/null 2>&1
check_eq "firewall stop: no tree" noqueue "$(root_kind eth0)"
check_not "firewall stop: no inbound device" ip link show imq0
check_eq "firewall stop: no marking chain" "" "$(iptables-save -t mangle | grep -E 'FILTER_|SVQOS|IMQ')"

check_eq "get_nfmark QOS 10" "0xa00/0xfff00" "$(service get_nfmark main QOS 10)"
check_eq "get_nfmark FORWARD 1" "0x10000000/0x70000000" "$(service get_nfmark main FORWARD 1)"
check_not "get_nfmark without a number" service get_nfmark main QOS
check_not "get_nfmark outside the field" service get_nfmark main HOTSPOT 16
finish
