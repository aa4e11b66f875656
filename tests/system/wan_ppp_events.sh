#!/usr/bin/env bash
# pppd's link events end to end, without kernel PPP: a tun device named ppp0
# carries the addresses pppd would give it, and the hooks run as pppd runs
# them (/tmp/ppp/ip-up and ip-down, links to /sbin/rc, with pppd's
# arguments and environment).  Checked against the kernel and the files:
# the default route on ppp0, the resolver files from DNS1/DNS2, the
# firewall rebuilt with ppp0 as the WAN face and masquerading there, the
# router's dnsmasq restarted (translation to the link's address: the
# firewall's own rule for the WAN face); ip-down's teardown for PPPoE, PPTP (the
# underlay's default route back, its masquerading added once) and L2TP; a
# table of hostile environment values that must run nothing and reach
# nothing; an event that waits for another action.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="pppd redial listen gratarp ledtool ntpclient" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/wan.sh"

command -v dnsmasq >/dev/null || skip "dnsmasq is not installed"
[[ -c /dev/net/tun ]] || skip "no /dev/net/tun"
netns_pair - isp wan0 isp0 || skip "no veth support"
ip -n isp addr add 203.0.113.1/24 dev isp0
wan_router_lan
canary=/tmp/canary

# ppp_link LOCAL PEER: ppp0 as pppd leaves it once IPCP is done.
ppp_link() {
    ip link del ppp0 2>/dev/null
    ip tuntap add ppp0 mode tun && ip addr add "$1" peer "$2" dev ppp0 && ip link set ppp0 up
}

# hook ip-up|ip-down VAR=VALUE...: the hook as pppd runs it (interface, tty,
# speed, local and remote address, ipparam), pppd's environment only.
hook() {
    local which=$1
    shift
    env -i IFNAME=ppp0 "$@" /tmp/ppp/"$which" ppp0 /dev/pts/9 0 100.64.0.7 100.64.0.1 "" >/tmp/hook.out 2>&1
}
up() { hook ip-up IPLOCAL=100.64.0.7 IPREMOTE=100.64.0.1 DNS1=192.0.2.1 DNS2=198.51.100.2 "$@"; }

default_route() { ip -j route show default | jq -r '.[0] | (.gateway // "") + " " + .dev'; }
masquerading() { iptables-save -t nat | grep -c -- "-A POSTROUTING -o $1 .*-j MASQUERADE" || true; }

nv_seed wan_proto=pppoe wan_ifname=wan0 ppp_username=user ppp_passwd=secret ppp_demand=0 \
    lan_ifname=br0 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 lan_proto=dhcp dnsmasq_enable=1 \
    dhcp_start=100 dhcp_num=50 wk_mode=gateway et0macaddr=00:11:22:33:44:50 wan_ipaddr=0.0.0.0
# The boot start writes the session's files and the hook links.
service wan_boot start >/dev/null 2>&1
check_eq "ip-up hook links to the entry" /sbin/rc "$(readlink /tmp/ppp/ip-up)"
check_eq "hook links: /tmp/ppp root's, not writable by others" "0 755" "$(stat -c '%u %a' /tmp/ppp)"

# --- PPPoE link-up
ppp_link 100.64.0.7 100.64.0.1
up AC_NAME="BRAS 7" SRV_NAME=isp MTU=1492
check_eq "up: result" 0 "$?"
check_eq "up: default route via the peer on ppp0" "100.64.0.1 ppp0" "$(default_route)"
check_eq "up: WAN address stored" "100.64.0.7 255.255.255.255" "$(nvram get wan_ipaddr) $(nvram get wan_netmask)"
check_eq "up: peer is the gateway" 100.64.0.1 "$(nvram get wan_gateway)"
check_eq "up: DNS servers in order" "192.0.2.1 198.51.100.2" "$(nvram get wan_get_dns)"
check_contains "up: dnsmasq's upstream servers" $'nameserver 192.0.2.1\nnameserver 198.51.100.2' \
    "$(cat /tmp/resolv.dnsmasq)"
check_eq "up: the PPP interface is the WAN face" "ppp0 ppp0" "$(nvram get pppd_pppifname) $(nvram get pppoe_ifname)"
check_eq "up: AC, service and MTU" "BRAS7 isp 1492" \
    "$(nvram get ppp_get_ac) $(nvram get ppp_get_srv) $(nvram get wan_run_mtu)"
check_file_eq "up: link file" /tmp/ppp/link $'ppp0\n'
check_contains "up: the firewall translates to the link's address on ppp0" \
    "-A POSTROUTING -s 192.168.1.0/24 -o ppp0 -j SNAT --to-source 100.64.0.7" "$(iptables-save -t nat)"
check_not_contains "up: no translation on the port" "-o wan0" "$(iptables-save -t nat)"
check "up: the router's dnsmasq runs" pidof dnsmasq
check_eq "up: wanup" 1 "$(nvram get wanup)"

# --- PPPoE link-down, with the traffic totals kept in 64 bits
nv_seed ppp_traffic=1 ppp_byte_in=5000000000 ppp_byte_out=7
hook ip-down BYTES_RCVD=1000 BYTES_SENT=20
check "down: link file removed" test ! -e /tmp/ppp/link
check_eq "down: PPP interface forgotten" "|" "$(nvram get pppd_pppifname)|$(nvram get pppoe_ifname)"
check_eq "down: traffic totals" "5000001000 27" "$(nvram get ppp_byte_in) $(nvram get ppp_byte_out)"
check "down: time stamp" grep -Eqx '[0-9]+' <(nvram get ppp_byte_stamp)
# pppd then removes its interface, and the kernel its routes.
ip link del ppp0
check_eq "down: no default route once pppd is gone" 0 "$(ip -j route show default | jq length)"

# --- Hostile values from the peer: nothing runs, nothing bad is stored.
long=$(printf 'a%.0s' {1..300})
values=('$(touch /tmp/canary)' '`touch /tmp/canary`' '1.2.3.4;touch /tmp/canary' $'192.0.2.9\nnameserver 6.6.6.6'
        "$long" 999.1.1.1)
ppp_link 100.64.0.7 100.64.0.1
for value in "${values[@]}"; do
    vars=()
    for var in IFNAME IPLOCAL IPREMOTE DNS1 DNS2 AC_NAME SRV_NAME MTU BYTES_RCVD; do vars+=("$var=$value"); done
    up "${vars[@]}"
    hook ip-down "${vars[@]}"
done
check "hostile: nothing ran" test ! -e $canary
check "hostile: WAN address is an address" grep -Eqx '100\.64\.0\.7' <(nvram get wan_ipaddr)
check "hostile: gateway is an address" grep -Eqx '100\.64\.0\.1' <(nvram get wan_gateway)
check "hostile: DNS servers are addresses" grep -Eqx '(192\.0\.2\.1|198\.51\.100\.2| )*' <(nvram get wan_get_dns)
check_not_contains "hostile: no injected resolver line" "6.6.6.6" "$(cat /tmp/resolv.conf /tmp/resolv.dnsmasq)"
check "hostile: traffic totals stay numbers" grep -Eqx '[0-9]+' <(nvram get ppp_byte_in)
check_not_contains "hostile: nothing in the rule set" "canary" "$(iptables-save)"
hostile_text() { grep -Eq 'canary|6\.6\.6\.6|aaaa|[$`;]' <<<"$1"; }
for key in pppd_pppifname wan_iface ppp_get_ac ppp_get_srv wan_run_mtu; do
    check_not "hostile: $key holds no hostile text" hostile_text "$(nvram get $key)"
done
up
check_eq "hostile: the link still completes" "100.64.0.1 ppp0" "$(default_route)"

# An event that comes while another action runs waits for it, then is handled.
echo 3 >/tmp/action
(sleep 1; echo 0 >/tmp/action) &
nv_seed wan_get_dns=
up
check_eq "busy action: link-up handled after it" "192.0.2.1 198.51.100.2" "$(nvram get wan_get_dns)"
rm -f /tmp/action

# --- PPTP over a static underlay: the tunnel's peer becomes the default
# gateway; on the link-down the underlay's gateway is back, with
# masquerading on the underlay added once however often the link drops.
ip addr add 203.0.113.2/24 dev wan0
nv_seed wan_proto=pptp pptp_ifname=wan0 wan_gateway_buf=203.0.113.1 wan_ipaddr=203.0.113.2 \
    wan_netmask=255.255.255.0 pptp_server_ip=198.51.100.7 wan_iface=wan0
ppp_link 100.64.0.7 100.64.0.1
up
check_eq "PPTP up: default route through the tunnel" ppp0 "$(ip -j route show default | jq -r '.[0].dev')"
check_eq "PPTP up: tunnel address" 100.64.0.7 "$(nvram get pptp_get_ip)"
check_eq "PPTP up: underlay address kept" 203.0.113.2 "$(nvram get wan_ipaddr_buf)"
for i in 1 2; do hook ip-down; done
check_eq "PPTP down: the underlay's gateway is the default again" "203.0.113.1 wan0" "$(default_route)"
check_eq "PPTP down: gateway restored" 203.0.113.1 "$(nvram get wan_gateway)"
check_eq "PPTP down: masquerading on the underlay, once" 1 "$(masquerading wan0)"

# --- L2TP: the link-down forgets the tunnel's DNS servers and routes the
# underlay's gateway as the default again.
nv_seed wan_proto=l2tp l2tp_server_ip=198.51.100.9 l2tp_use_dhcp=1 wan_gateway_buf=203.0.113.1
ppp_link 100.64.0.8 100.64.0.1
up IPLOCAL=100.64.0.8
check_eq "L2TP up: tunnel address" 100.64.0.8 "$(nvram get l2tp_get_ip)"
check_contains "L2TP up: resolver" "nameserver 192.0.2.1" "$(cat /tmp/resolv.dnsmasq)"
hook ip-down
check_eq "L2TP down: DNS servers forgotten" "" "$(nvram get wan_get_dns)"
check_not_contains "L2TP down: resolver rewritten" "192.0.2.1" "$(cat /tmp/resolv.dnsmasq)"
check_eq "L2TP down: the underlay's gateway is the default again" "203.0.113.1 wan0" "$(default_route)"
finish
