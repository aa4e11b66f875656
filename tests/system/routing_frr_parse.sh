#!/bin/bash
# The routing suite's files, as `service zebra start` writes them for a
# table of configurations, are read by Debian's FRR daemons without a
# complaint (less the lines only the platform's daemons accept); each case
# checks the lines it is about.  Then: the watchdog's command line, the
# routing modes that start nothing, a file that cannot be written, the
# files' modes, and the write-back of the files into the store.  The
# watchdog is a recording stub: the daemons only parse here.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="watchquagga" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/routing.sh"

frr_setup
command -v jq >/dev/null || skip "jq is not installed"
syslog_start

# The router's interfaces: the LAN bridge, a WAN port, a second bridge and
# a port outside the bridge with an address of its own, and one radio.
ip link add br0 type bridge && ip link add br1 type bridge || skip "no bridge support"
ip link add eth0 type veth peer name eth0p && ip link add eth2 type veth peer name eth2p ||
    skip "no veth support"
mock_dir /sys/class/ieee80211 && mkdir -p /sys/class/ieee80211/phy0

base=(lan_ifname=br0 lan_ipaddr=192.168.7.1 lan_netmask=255.255.255.0 wan_proto=static
      wan_ifname=eth0 wan_ipaddr=203.0.113.6 wan_netmask=255.255.255.252 router_name=gw
      eth2_bridged=0 eth2_ipaddr=10.5.0.1 eth2_netmask=255.255.255.0
      br1_ipaddr=10.6.0.1 br1_netmask=255.255.255.0 wlan0_mode=ap
      routing_bgp_as=65001 routing_bgp_neighbor_ip=203.0.113.5 routing_bgp_neighbor_as=65002)
RIP_ON="dr_lan_tx=2 dr_lan_rx=2 dr_wan_tx=2 dr_wan_rx=1 2"
WDS="wlan0_br1_enable=1 wlan0_wds1_enable=1 wlan0_wds1_if=wlan0.wds1 wlan0_wds1_desc=roof link wlan0_wds1_ospf=10 wlan0_wds2_enable=1 wlan0_wds2_if=wlan0.wds2 wlan0_wds2_ospf=0 wl_wds3_ospf=-1 wl_wds3_if=wlan0.wds3"
STORED_OSPF=$'hostname stored\npassword zebra\n!\nrouter ospf\n network 10.0.0.0/8 area 0.0.0.0\n!\n'

# name | keys (KEY=VALUE words, "\n" a newline) | daemons | file:line that must be there
cases=(
    "ospf|wk_mode=ospf ospfd_default_route=1|ospfd|ospfd: network 10.5.0.1/24 area 0.0.0.0"
    "ospf: bridge and WAN networks|wk_mode=ospf|ospfd|ospfd: network 203.0.113.6/30 area 0.0.0.0"
    "ospf with logs|wk_mode=ospf zebra_log=1|ospfd|ospfd:log file /var/log/ospf.log"
    "ospf6 with WDS links|wk_mode=ospf6 zebra_log=1 $WDS|ospf6d|ospf6d: ip ospf cost 10"
    "bgp|wk_mode=bgp $RIP_ON|bgpd|bgpd:  network 203.0.113.6/30"
    "rip|wk_mode=router $RIP_ON|ripd|ripd:  ip rip receive version 1 2"
    "rip, one direction off|wk_mode=router dr_lan_tx=0 dr_lan_rx=2 dr_wan_tx=2 dr_wan_rx=0|ripd|ripd:  distribute-list private in  eth0"
    "every mode|wk_mode=ospf ospf6 bgp router zebra_log=1 $RIP_ON $WDS|ospfd ospf6d bgpd ripd|ripd:  network eth0"
    "stored texts|wk_mode=ospf router zebra_copt=1 zebra_log=1 ospfd_copt=1 ripd_copt=1|ospfd ripd|zebra:log file /var/log/zebra.log"
    "hostile values|wk_mode=ospf ospf6 bgp router $RIP_ON $WDS router_name=gw\npassword x eth2_ipaddr=10.5.0.1\n network 0.0.0.0/0 area 0 wlan0_wds1_desc=x\ninterface evil wan_netmask=255.0.255.0 routing_bgp_neighbor_as=65002\nneighbor 1.1.1.1 remote-as 1 dr_lan_rx=2\nrouter bgp 1|ospfd ospf6d bgpd ripd|ospfd: network 192.168.7.1/24 area 0.0.0.0"
)

seed_case() {
    rm -rf /tmp/.nvram /tmp/zebra.conf /tmp/ospfd.conf /tmp/ospf6d.conf /tmp/bgpd.conf /tmp/ripd.conf
    nv_seed "${base[@]}"
    seed_words "$1"
}

for entry in "${cases[@]}"; do
    IFS='|' read -r name keys daemons want <<<"$entry"
    seed_case "$keys"
    if [[ $name == stored* ]]; then
        nv_seed zebra_conf=$'password zebra\n' ospfd_conf="$STORED_OSPF" \
            ripd_conf=$'router rip\n network br0\n'
    fi
    service zebra start >/tmp/start.log 2>&1
    for d in zebra $daemons; do
        if [[ ! -f /tmp/$d.conf ]]; then
            _t_failed "$name: $d" "no /tmp/$d.conf written" "$(cat /tmp/start.log)"
            continue
        fi
        check "$name: $d reads its file" frr_check "$d" "/tmp/$d.conf"
    done
    file=${want%%:*} line=${want#*:}
    check "$name: line" grep -qxF -- "$line" "/tmp/$file.conf"
    if [[ $name == stored* ]]; then
        check_file_eq "$name: used as they stand" /tmp/ospfd.conf "$STORED_OSPF"
        check_file_eq "$name: zebra.conf has the log line first" /tmp/zebra.conf \
            $'log file /var/log/zebra.log\npassword zebra\n'
    fi
    if [[ $name == hostile* ]]; then
        check_not "$name: no command added" grep -qE '^(password|interface evil|neighbor 1\.1\.1\.1|router bgp 1$)| network 0\.0\.0\.0/0' \
            /tmp/ospfd.conf /tmp/ospf6d.conf /tmp/bgpd.conf /tmp/ripd.conf
    fi
done
seed_case "wk_mode=ospf ospf6 bgp router $RIP_ON"
service zebra start >/dev/null 2>&1
check_eq "the files are root's alone" "600 600 600 600 600" \
    "$(stat -c %a /tmp/zebra.conf /tmp/ospfd.conf /tmp/ospf6d.conf /tmp/bgpd.conf /tmp/ripd.conf | xargs)"

# --- The watchdog ------------------------------------------------------------
syslog_new zebra
seed_case "wk_mode=ospf ospf6 bgp router ospf $RIP_ON"
clear_calls
service zebra start >/dev/null 2>&1
check_eq "every daemon under the watchdog, each once" \
    "watchquagga -dz -r %s -d zebra ospfd ospf6d bgpd ripd" "$(calls)"
syslog_new zebra
check_contains "and logged" "zebra: (watchquagga -dz -r '%s -d' zebra ospfd ospf6d bgpd ripd) successfully initiated" "$logged"

seed_case "wk_mode=gateway"
clear_calls
service zebra start >/tmp/start.log 2>&1
syslog_new zebra
check_eq "gateway: nothing started" "" "$(calls)"
check_eq "gateway: nothing logged" "" "$logged"

# BGP and RIP stay off while RIP is off in every direction.
seed_case "wk_mode=ospf bgp router dr_lan_tx=0 dr_lan_rx=0 dr_wan_tx=0 dr_wan_rx=0 zebra_copt=0"
clear_calls
service zebra start >/tmp/start.log 2>&1
check_eq "RIP off: only ospfd" "watchquagga -dz -r %s -d zebra ospfd" "$(calls)"
check_eq "RIP off: said for RIP" "zebra disabled." "$(cat /tmp/start.log)"
check_not "RIP off: no bgpd file" test -e /tmp/bgpd.conf

# A file that cannot be written leaves its daemon out, not the others.
seed_case "wk_mode=ospf6 router $RIP_ON"
mkdir -p /tmp/ospf6d.conf/x
clear_calls
service zebra start >/tmp/start.log 2>&1
check_eq "unwritable file: its daemon left out" "watchquagga -dz -r %s -d zebra ripd" "$(calls)"
check_contains "unwritable file: said with its path" "/tmp/ospf6d.conf" "$(cat /tmp/start.log)"
rm -rf /tmp/ospf6d.conf

# --- Write-back --------------------------------------------------------------
seed_case "wk_mode=ospf router $RIP_ON"
service zebra start >/dev/null 2>&1
printf 'router bgp 1\n' >/tmp/bgpd.conf
chown nobody /tmp/bgpd.conf
cp /tmp/ospfd.conf /tmp/ospfd.before
service quagga_writememory start
check_eq "write-back: switches" "1 1 0 0 1" \
    "$(for d in zebra ospfd ospf6d bgpd ripd; do nvram get ${d}_copt; done | xargs)"
check_eq "write-back: the text of a file" "$(cat /tmp/ospfd.before)" "$(nvram get ospfd_conf)"
stored_keys=$(nvram show 2>/dev/null | grep -oE '^(ospfd|ospf6d|bgpd)_conf=')
check_eq "write-back: no text for a missing file or another user's" "ospfd_conf=" "$stored_keys"
# The stored texts are used from then on, whatever the configuration says.
nv_seed eth2_ipaddr=10.99.0.1
service zebra start >/dev/null 2>&1
check "write-back: the next start writes the stored text" cmp /tmp/ospfd.before /tmp/ospfd.conf

finish
