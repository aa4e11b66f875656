#!/bin/bash
# service lan start and stop against the kernel: br0 with exactly the right
# members, addresses, MAC, MTU, queue length and routes; a member with its
# own address; the WAN port never bridged; a second start gives the same
# result; stop takes the bridge apart.  Ports are veth pairs named as the
# board names them.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="gratarp ead wl event" sandbox_reexec "$@"

command -v jq >/dev/null || skip "jq is not installed"
command -v ifconfig >/dev/null && command -v route >/dev/null || skip "ifconfig and route (net-tools) are not installed"
ip link add br-probe type bridge 2>/dev/null || skip "no bridge support in this kernel"
ip link del br-probe

for port in ixp0 ixp1 eth1; do ip link add "$port" type veth peer name "$port-peer"; done

nv_seed wan_ifname2=ixp0 wan_proto=dhcp lan_ipaddr=192.168.7.1 lan_netmask=255.255.255.0 \
    lan_gateway=192.168.7.254 lan_hwaddr=02:00:00:00:07:01 router_name=rtr lan_domain=home.example \
    lan_ifname=eth0 lan_ifnames=bogus \
    ixp1_mtu=1400 ixp1_txq=500 ixp1_hwaddr=02:00:00:00:01:01 \
    eth1_bridged=0 eth1_ipaddr=10.5.0.1 eth1_netmask=255.255.255.0

ports() { bridge -j link show | jq -r '.[] | select(.master == "br0") | .ifname' | sort | tr '\n' ' '; }
addrs() { ip -j -4 addr show dev "$1" | jq -r '.[].addr_info[] | "\(.local)/\(.prefixlen)"' | tr '\n' ' '; }
link_field() { ip -j link show dev "$1" | jq -r ".[0].$2"; }
defaults() { ip -j route show default | jq -r '.[] | "\(.gateway) \(.dev)"' | tr '\n' ';'; }

state() {
    echo "ports=$(ports) br0=$(addrs br0) eth1=$(addrs eth1) lo=$(addrs lo)"
    echo "mac=$(link_field br0 address) default=$(defaults)"
    echo "ixp1 mtu=$(link_field ixp1 mtu) qlen=$(link_field ixp1 txqlen) mac=$(link_field ixp1 address)"
}

check "lan start" service lan start
first=$(state)
check_eq "members: ixp1 only; the WAN port and the addressed eth1 stay out" "ixp1 " "$(ports)"
check_eq "bridge address" "192.168.7.1/24 " "$(addrs br0)"
check_eq "own address of an unbridged member" "10.5.0.1/24 " "$(addrs eth1)"
check_eq "loopback address" "127.0.0.1/8 " "$(addrs lo)"
check_eq "bridge MAC from lan_hwaddr" "02:00:00:00:07:01" "$(link_field br0 address)"
check_eq "LAN gateway route" "192.168.7.254 br0;" "$(defaults)"
check_eq "member MTU" "1400" "$(link_field ixp1 mtu)"
check_eq "member queue length" "500" "$(link_field ixp1 txqlen)"
check_eq "member MAC" "02:00:00:00:01:01" "$(link_field ixp1 address)"
check_eq "ixp0 not in a bridge" "null" "$(link_field ixp0 master)"
check_contains "br0 is up" "UP" "$(ip -j link show dev br0 | jq -r '.[0].flags | join(",")')"
check_eq "lan_ifname settled" "br0" "$(nvram get lan_ifname)"
check_eq "lan_ifnames settled" "ixp0 ixp1 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm" "$(nvram get lan_ifnames)"
check_eq "wan_ifname settled" "ixp0" "$(nvram get wan_ifname)"
check_eq "wan_ifnames settled" "ixp0" "$(nvram get wan_ifnames)"
check_file_eq "hosts file" /tmp/hosts $'127.0.0.1\tlocalhost\n192.168.7.1\trtr\n192.168.7.1\trtr.home.example\n'
check_contains "address announced" "gratarp br0" "$(calls)"
check_contains "ead told the wired ports" "ead -d ixp0 -d ixp1 -d eth1 -B" "$(calls)"

check "changed names committed" wait_for 3 test -e /jffs/nvram/store
rm -rf /jffs/nvram

check "second lan start" service lan start
sleep 0.5  # a commit would run in the background
check_not "unchanged names not committed again" test -e /jffs/nvram/store
check_eq "second start leaves the same state" "$first" "$(state)"

check "lan stop" service lan stop
check_not "bridge deleted" ip link show br0
check_eq "ixp1 released" "null" "$(link_field ixp1 master)"
check_not_contains "ixp1 down" "UP" "$(ip -j link show dev ixp1 | jq -r '.[0].flags | join(",")')"

check "lan start after stop" service lan start
check_eq "restart after stop gives the same state" "$first" "$(state)"
service lan stop

# Without a WAN both ports are LAN members and no WAN name is kept.
nv_seed wan_proto=disabled eth1_bridged=1
check "lan start without WAN" service lan start
check_eq "members without WAN" "eth1 ixp0 ixp1 " "$(ports)"
check_eq "wan_ifname empty" "" "$(nvram get wan_ifname)"
check_eq "wan_ifnames empty" "" "$(nvram get wan_ifnames)"
service lan stop

# A wan_ifname2 that names no port (empty, not a name) means the factory's
# WAN port: the LAN port stays in the LAN and the WAN port out of it.
for port2 in "" "-x;y" $'ixp0\nx'; do
    nv_seed wan_proto=dhcp eth1_bridged=0 wan_ifname2="$port2"
    service lan start >/dev/null 2>&1
    check_eq "wan_ifname2 '${port2//$'\n'/\\n}': LAN members" "ixp1 " "$(ports)"
    check_eq "wan_ifname2 '${port2//$'\n'/\\n}': WAN port" "ixp0" "$(nvram get wan_ifname)"
    service lan stop
done
nv_seed wan_ifname2=ixp0

# Invalid values are left out, never handed to a program.
nv_seed wan_proto=dhcp lan_gateway=0.0.0.0 lan_domain=$'bad\nname' ixp1_hwaddr='x;reboot' ixp1_mtu=abc
check "lan start with invalid values" service lan start
check_eq "no default route for 0.0.0.0" "" "$(defaults)"
check_eq "default MTU" "1500" "$(link_field ixp1 mtu)"
check_file_eq "hosts without the invalid domain" /tmp/hosts $'127.0.0.1\tlocalhost\n192.168.7.1\trtr\n'

finish
