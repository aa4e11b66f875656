#!/bin/bash
# Two routers cabled WAN to WAN, each with its LAN bridge, run RIP on the
# files `service zebra start` wrote for each (a watchdog of our own starts
# Debian's FRR daemons on them): each kernel gets the other's LAN route from
# ripd within a bounded wait.  Router A is the sandbox itself; router B is a
# network namespace with a /tmp (store, files) and FRR state of its own.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/routing.sh"

frr_setup
frr_watchdog
command -v jq >/dev/null || skip "jq is not installed"
command -v unshare >/dev/null || skip "unshare is not installed"

# lan_bridge NS ADDRESS: br0 with one port that has carrier, and ADDRESS/24.
lan_bridge() {
    in_ns "$1" ip link add br0 type bridge || return 1
    in_ns "$1" ip link add lan0 type veth peer name lan0p || return 1
    in_ns "$1" ip link set lan0 master br0 &&
        in_ns "$1" ip link set lan0 up && in_ns "$1" ip link set lan0p up &&
        in_ns "$1" ip link set br0 up && in_ns "$1" ip addr add "$2/24" dev br0
}

netns_pair - r2 wana wanb || skip "no veth support"
lan_bridge - 10.1.0.1 && lan_bridge r2 10.2.0.1 || skip "no bridge support"
ip addr add 10.9.0.1/24 dev wana
ip -n r2 addr add 10.9.0.2/24 dev wanb

rip_keys=(wk_mode=router lan_ifname=br0 lan_netmask=255.255.255.0 wan_proto=static
          wan_netmask=255.255.255.0 dr_lan_tx=2 dr_lan_rx=2 dr_wan_tx=2 dr_wan_rx=2)

nv_seed "${rip_keys[@]}" lan_ipaddr=10.1.0.1 wan_ifname=wana wan_ipaddr=10.9.0.1
service zebra start >/tmp/a.log 2>&1
check_contains "router A: ripd under the watchdog" "watchquagga -dz -r %s -d zebra ripd" "$(calls)"

# Router B: its own /tmp and FRR state, in its own network namespace.  The
# daemons started there stay in both namespaces.
cat >/run/sandbox/router-b.sh <<SCRIPT
set -e
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run/frr
for kv in ${rip_keys[*]} lan_ipaddr=10.2.0.1 wan_ifname=wanb wan_ipaddr=10.9.0.2; do
    nvram set "\$kv" >/dev/null
done
service zebra start
SCRIPT
in_ns r2 unshare -m --propagation private bash /run/sandbox/router-b.sh >/tmp/b.log 2>&1
check "router B: its ripd runs beside A's" wait_for 10 bash -c '[[ $(pidof ripd | wc -w) == 2 ]]'

check "router A learns B's LAN from ripd" wait_for 45 routes_by rip 10.2.0.0/24
check "router B learns A's LAN from ripd" wait_for 45 in_ns r2 bash -c \
    "[[ \$(ip -j route show 10.1.0.0/24 | jq -r '.[0].protocol // empty') == rip ]]"
check "and the route carries traffic" busybox ping -c 1 -W 2 -I 10.1.0.1 10.2.0.1

finish
