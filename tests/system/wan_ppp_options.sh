#!/usr/bin/env bash
# The PPP sessions' files against the real peers: options.pptp, options.l2tp
# and the dual-access options.pppoe of a table of configurations pass stock
# pppd's option parser (`pppd file F dryrun`, lines only the platform's
# patched pppd accepts left out as tests/lib/patched_only.txt lists them),
# and xl2tpd.conf passes xl2tpd's own reader.  The daemons the WAN start
# runs are recording stubs; the real pppd and xl2tpd are called by path.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="pppd xl2tpd pptp listen redial gratarp ledtool udhcpc vconfig" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/ppp.sh"

ppp_peers_ready
[[ -x /usr/sbin/xl2tpd ]] || skip "xl2tpd is not installed"
netns_pair - isp wan0 isp0 || skip "no veth support"
ip -n isp addr add 203.0.113.1/24 dev isp0
l2tp_control_reader

base=(wan_ifname=wan0 wan_ipaddr=203.0.113.2 wan_netmask=255.255.255.0 lan_ifname=br0
      ppp_username=user ppp_passwd=secret ppp_demand=0 ppp_idletime=5 mtu_enable=0 wan_mtu=1500
      ipv6_enable=0 et0macaddr=00:11:22:33:44:50 ppp_redialperiod=30
      pptp_use_dhcp=0 pptp_wan_gateway=203.0.113.1 pptp_server_name=198.51.100.7
      l2tp_use_dhcp=0 l2tp_wan_gateway=203.0.113.1 l2tp_server_name=198.51.100.9
      wan_ipaddr_static=203.0.113.3 wan_netmask_static=255.255.255.0 pptp_wan_gateway_static=203.0.113.1)

# start PROTO KEYS...: a boot start of PROTO with the base keys and the case's.
start() {
    local proto=$1
    shift
    nv_seed "${base[@]}" wan_proto="$proto" "$@"
    clear_calls
    service wan_boot start >/tmp/start.out 2>&1
}

# keys_of TEXT: blank-separated KEY=VALUE words, a value running to the next KEY=.
keys_of() { sed -E 's/ ([a-z0-9_]+=)/\n\1/g' <<<"$1"; }

# check_pppd NAME FILE WORDS [OPTION...]: pppd parses FILE and reports each
# ';'-separated word of WORDS.
check_pppd() {
    local name=$1 file=$2 words=$3 parsed w
    shift 3
    parsed=$(pppd_parse "$file" "$@")
    check_eq "$name: pppd parses the file" 0 "$(pppd_parse "$file" "$@" >/dev/null; echo $?)" ||
        printf '# %s\n' "$parsed"
    IFS=';' read -ra ws <<<"$words"
    for w in "${ws[@]}"; do check_contains "$name: pppd reads '$w'" "$w" "$parsed"; done
}

# PROTO | NAME | keys | file | words pppd must report | options ahead of the file
cases=(
    "pptp|PPTP|pptp_encrypt=0 pptp_reorder=0 pptp_synchronous=1|/tmp/ppp/options.pptp|pptp 198.51.100.7 --localbind 203.0.113.2 --nolaunchpppd --nobuffer --sync;sync;user user|"
    "pptp|PPTP on demand, MPPE, MTU|ppp_demand=1 pptp_encrypt=1 mtu_enable=1 wan_mtu=1400|/tmp/ppp/options.pptp|demand;idle 300;persist;mtu 1400|"
    "pptp|PPTP extra options|pptp_encrypt=0 pptp_extraoptions=lcp-max-configure 12|/tmp/ppp/options.pptp|lcp-max-configure 12|"
    "l2tp|L2TP|l2tp_encrypt=0 mtu_enable=1 wan_mtu=1400|/tmp/ppp/options.l2tp|mtu 1400;mru 1400;refuse-eap;user user|pty true"
    "l2tp|L2TP on demand, MPPE, IPv6|l2tp_encrypt=1 ppp_demand=1 ppp_idletime=2 ipv6_enable=1|/tmp/ppp/options.l2tp|idle 120;+ipv6|pty true"
    "pppoe_dual|dual-access PPPoE|ppp_demand=1 ipv6_enable=1|/tmp/ppp/options.pppoe|persist;lcp-echo-interval 3;ipv6 ,|"
    "pppoe_dual|dual-access PPPoE, quotes|ppp_username=o'brien ppp_passwd=p' ip-up-script '/tmp/x|/tmp/ppp/options.pppoe|user o'brien|"
)
for c in "${cases[@]}"; do
    IFS='|' read -r proto name keys file want opts <<<"$c"
    declare -a kv=()
    while read -r k; do [[ -n $k ]] && kv+=("$k"); done < <(keys_of "$keys")
    start "$proto" "${kv[@]}"
    check "$name: options file written" test -f "$file" || { sed 's/^/#   /' /tmp/start.out; continue; }
    check_eq "$name: options file 0600" 600 "$(stat -c %a "$file")"
    # shellcheck disable=SC2086
    check_pppd "$name" "$file" "$want" $opts
    check_not_contains "$name: no hook option injected" "ip-up-script" "$(pppd_parse "$file" $opts)"
done

# The dual-access session's own lines.
start pppoe_dual ipv6_enable=1
check "dual-access PPPoE: ipv6 line" grep -qx 'ipv6 ,' /tmp/ppp/options.pppoe
check "dual-access PPPoE: on wan_ifname itself" grep -qx 'nic-wan0' /tmp/ppp/options.pppoe
check_not "dual-access PPPoE: no dial on demand" grep -qx 'connect true' /tmp/ppp/options.pppoe

# xl2tpd.conf: the LAC section for the server, read by xl2tpd itself.
start l2tp l2tp_req_chap= l2tp_ref_pap=0 l2tp_req_auth=1
conf=/tmp/xl2tpd/xl2tpd.conf
check_eq "xl2tpd.conf: mode 0600" 600 "$(stat -c %a $conf)"
out=$(xl2tpd_parse $conf)
check "xl2tpd.conf: xl2tpd reads it" xl2tpd_parse $conf || printf '# %s\n' "$out"
check "xl2tpd.conf: the server's section" grep -qx '\[lac 198.51.100.9\]' $conf
check "xl2tpd.conf: unset require chap is yes" grep -qx 'require chap = yes' $conf
check "xl2tpd.conf: refuse pap 0 is no" grep -qx 'refuse pap = no' $conf
check "xl2tpd.conf: pppd options named" grep -qx 'pppoptfile = /tmp/ppp/options.l2tp' $conf

# A user name xl2tpd cannot carry is left out of its file; the login itself
# still reaches pppd, quoted.
start l2tp 'ppp_username=us;er'
check "odd user name: xl2tpd still reads the file" xl2tpd_parse $conf
check_not "odd user name: no name line" grep -q '^name' $conf
check_pppd "odd user name" /tmp/ppp/options.l2tp "user us;er" pty true

# Server names that are no host names reach neither the shell pppd runs
# the pty command with nor xl2tpd's section name.
for server in '1.2.3.4;touch /tmp/canary' '$(touch /tmp/canary)' "a'b" 'x]y'; do
    start pptp "pptp_server_name=$server"
    check "hostile PPTP server '$server': no options file" test ! -e /tmp/ppp/options.pptp
    start l2tp "l2tp_server_name=$server"
    check "hostile L2TP server '$server': no xl2tpd.conf" test ! -e $conf
    check_not_contains "hostile L2TP server '$server': xl2tpd not started" "xl2tpd" "$(calls)"
done
check "hostile servers: no command ran" test ! -e /tmp/canary
finish
