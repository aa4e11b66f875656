#!/usr/bin/env bash
# PPPoE WAN start: the options.pppoe files of a table of configurations are
# accepted by the real pppd option parser (`pppd file F dryrun`, with an
# LD_PRELOAD shim that maps /dev/ppp to /dev/null: this kernel has no PPP,
# so the session itself never starts).  Lines only the platform's patched
# pppd accepts are left out as tests/lib/patched_only.txt lists them, and
# the plugin path is mapped to the name stock pppd loads.  pppd itself, the
# VLAN tool and the DHCP client are recording stubs here.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="pppd vconfig udhcpc gratarp ledtool redial" sandbox_reexec "$@"

source "$SRC_DIR/tests/lib/ppp.sh"
ppp_peers_ready
netns_pair - isp eth1 isp0 || skip "no veth support"
# The dial-on-demand link: a veth named ppp0 with the placeholder addresses
# pppd would give it, so that the start completes the WAN on it.
ip link add ppp0 type veth peer name pppx
ip addr add 10.112.112.112 peer 10.112.112.113 dev ppp0

options=/tmp/ppp/options.pppoe
base=(wan_proto=pppoe wan_ifname=eth1 ppp_username=user ppp_passwd=secret ppp_demand=0
      ppp_idletime=5 pppoe_service= pppoe_host_uniq= ppp_compression=0 ppp_mppe= ppp_mlppp=0
      ppp_asyncmap=0 ppp_debug=0 ipv6_enable=0 mtu_enable=0 wan_mtu=1500 pppoe_ppp_mtu=
      pppoe_ppp_mru= wan_vdsl=0 lan_ifname=br0 et0macaddr=00:11:22:33:44:50)

# start CASE-KEYS...: a boot start with the base keys and the case's.
start() {
    nv_seed "${base[@]}" "$@"
    clear_calls
    start_out=$(service wan_boot start 2>&1)
}

# NAME | keys | words pppd must report
cases=(
    "persistent|ppp_compression=1|persist;lcp-echo-interval 3;user user"
    "demand|ppp_demand=1 ppp_idletime=5|demand;idle 300;lcp-echo-interval 600;10.112.112.112:10.112.112.113"
    "service name and host-uniq|pppoe_service=my_isp pppoe_host_uniq=0a1b2c|rp_pppoe_service my_isp;host-uniq 0a1b2c"
    "service name with a blank|pppoe_service=my isp|rp_pppoe_service my isp"
    "manual MTU|mtu_enable=1 wan_mtu=1400|mtu 1400;mru 1400"
    "automatic MTU|mtu_enable=0 pppoe_ppp_mtu=1480|mtu 1492;mru 1492"
    "IPv6 on demand|ipv6_enable=1 ppp_demand=1|ipv6 ,fe80::0000:0000:0000:0123"
    "options|ppp_mlppp=1 ppp_asyncmap=1 ppp_debug=1 ppp_mppe=mppe required,stateless|mp;asyncmap 0;debug"
    "quotes in credentials|ppp_username=o'brien ppp_passwd=p' ip-up-script '/tmp/x|user o'brien"
    "idle time past an int|ppp_demand=1 ppp_idletime=99999999|idle 300;lcp-echo-interval 600"
    "stock MPPE words|ppp_mppe=require-mppe-128 nomppe-stateful|require-mppe-128"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name keys want <<<"$c"
    declare -a kv=()
    # keys are blank-separated KEY=VALUE, a value running to the next KEY=
    while read -r k; do [[ -n $k ]] && kv+=("$k"); done < <(sed -E 's/ ([a-z0-9_]+=)/\n\1/g' <<<"$keys")
    start "${kv[@]}"
    parsed=$(pppd_parse $options)
    check_eq "$name: pppd parses the file" 0 "$(pppd_parse $options >/dev/null; echo $?)" || printf '# %s\n' "$parsed"
    IFS=';' read -ra words <<<"$want"
    for w in "${words[@]}"; do check_contains "$name: pppd reads '$w'" "$w" "$parsed"; done
    check_not_contains "$name: no hook option injected" "ip-up-script" "$parsed"
done

# ppp_mppe is written as a line of its own: words that are not MPPE
# options (another peer's file, a log file, another user) never reach pppd.
start "ppp_mppe=mppe required call evil logfile pwned user attacker"
parsed=$(pppd_parse $options)
check_eq "hostile MPPE: pppd parses the file" 0 "$(pppd_parse $options >/dev/null; echo $?)" || printf '# %s\n' "$parsed"
check_contains "hostile MPPE: nomppe instead" "nomppe" "$(cat $options)"
for w in "call evil" "logfile" "user attacker"; do
    check_not_contains "hostile MPPE: no '$w'" "$w" "$(cat $options)"
done

# Dial on demand completes the WAN on the placeholder link.
nvram set wanup=0
start ppp_demand=1
check_eq "demand: address of ppp0 stored" 10.112.112.112 "$(nvram get wan_ipaddr)"
check_eq "demand: peer stored as the gateway" 10.112.112.113 "$(nvram get wan_gateway)"
check_eq "demand: host netmask" 255.255.255.255 "$(nvram get wan_netmask)"
check_eq "demand: completed" 1 "$(nvram get wanup)"

# Files, modes, links and the pppd call.
start
check_eq "options file mode 0600" 600 "$(stat -c %a $options)"
check_eq "/tmp/ppp not writable by others" 755 "$(stat -c %a /tmp/ppp)"
check_eq "ip-up hook" /sbin/rc "$(readlink /tmp/ppp/ip-up)"
check_eq "ip-down hook" /sbin/rc "$(readlink /tmp/ppp/ip-down)"
check_contains "pppd started on the file" "pppd file /tmp/ppp/options.pppoe" "$(calls)"
# The redial daemon, with the default period (ppp_redialperiod is unset).
redial_started() { called "redial 30"; }
check "boot start: redial daemon started" redial_started
nv_seed "${base[@]}"
clear_calls
start_out=$(service wan_redial start 2>&1)
check_not "reconnect: no second redial daemon" redial_started

# MTU clamping of the stored value.
# An automatic MTU stays automatic in the store (the session still gets
# 1492), so a static WAN started later is not held at 1492.
start mtu_enable=0 wan_mtu=1500
check_eq "clamp: automatic MTU stays automatic" "0 1500" "$(nvram get mtu_enable) $(nvram get wan_mtu)"
check_contains "clamp: the automatic session gets 1492" "mtu 1492" "$(cat $options)"
nv_seed wan_proto=static wan_ipaddr=203.0.113.2 wan_netmask=255.255.255.0 wan_gateway=203.0.113.1
service wan_boot start >/dev/null 2>&1
check_eq "clamp: a static WAN after PPPoE gets the full MTU" 1500 "$(ip -j link show eth1 | jq '.[0].mtu')"
start mtu_enable=1 wan_mtu=1500
check_eq "clamp: 1500 becomes 1492" 1492 "$(nvram get wan_mtu)"
start mtu_enable=1 wan_mtu=400
check_eq "clamp: 400 becomes 576" 576 "$(nvram get wan_mtu)"

# A line end in the password would start a new pppd option: refused.
start ppp_passwd=$'x\'\nip-up-script /tmp/evil'
check "hostile password: no options file" test ! -e $options
check_not_contains "hostile password: pppd not started" "pppd " "$(calls)"

# A world-writable /tmp/ppp is tightened; a link there is refused.
chmod 0777 /tmp/ppp
start
check_eq "world-writable /tmp/ppp tightened" 755 "$(stat -c %a /tmp/ppp)"
rm -rf /tmp/ppp /tmp/elsewhere && mkdir /tmp/elsewhere && ln -s /tmp/elsewhere /tmp/ppp
start
check_eq "link at /tmp/ppp: nothing written through it" "" "$(ls -A /tmp/elsewhere)"
check_not_contains "link at /tmp/ppp: pppd not started" "pppd " "$(calls)"
rm -f /tmp/ppp

# VDSL: the Internet service on VLAN 7, IPTV on VLAN 8 with its own client.
ip link add eth0.0007 type veth peer name vdsl7
start wan_ifname=vlan2 wan_vdsl=1 dtag_vlan8=1 dtag_bng=0
check_contains "VDSL: IPTV VLAN created on eth0" "vconfig add eth0 8" "$(calls)"
check_not_contains "VDSL: existing VLAN 7 kept" "vconfig add eth0 7" "$(calls)"
check_contains "VDSL: IPTV client" \
    "udhcpc -i eth0.0008 -p /var/run/udhcpc_tv.pid -s /tmp/dhcpc_tv -O routes" "$(calls)"
check_eq "VDSL: IPTV source" eth0.0008 "$(nvram get tvnicfrom)"
check_contains "VDSL: PPPoE on VLAN 7" "nic-eth0.0007" "$(cat $options)"
check_eq "VDSL: pppd parses the file" 0 "$(pppd_parse $options >/dev/null; echo $?)"
start wan_ifname=vlan2 wan_vdsl=0
check_contains "no VDSL: leftover VLAN removed" "vconfig rem eth0.0007" "$(calls)"

# A port name that is no interface name reaches no tool and no file.
rm -f $options
start wan_ifname='-v' wan_vdsl=1 dtag_vlan8=1 dtag_bng=0
check_eq "bad port name: no tool run" "" "$(calls | grep -E '^(vconfig|pppd|udhcpc)')"
check "bad port name: no options file" test ! -e $options

finish
