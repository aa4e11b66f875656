#!/usr/bin/env bash
# The PPP sessions started and stopped in the sandbox with their daemons as
# recording stubs: the programs each runs and their argument vectors (PPTP,
# L2TP with its connect request on xl2tpd's control pipe, pppoecd with the
# password kept out of the log, the redial daemon, force-to-dial, the
# heartbeat login), no other type's files left for a reconnect after a
# change of type, the stops, pppoecd's restart on a dial-on-demand drop that
# signals only a running pppoecd, and its set-pppoepid hook.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="pppd xl2tpd pptp listen redial gratarp ledtool udhcpc vconfig pppoecd bpalogin ping
    insmod modprobe rmmod ntpclient" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/ppp.sh"

netns_pair - isp wan0 isp0 || skip "no veth support"
[[ -c /dev/net/tun ]] || skip "no /dev/net/tun"
ip -n isp addr add 203.0.113.1/24 dev isp0
l2tp_control_reader
syslog_start
canary=/tmp/canary

base=(wan_ifname=wan0 wan_ipaddr=203.0.113.2 wan_netmask=255.255.255.0 lan_ifname=br0
      ppp_username=user ppp_passwd=secret ppp_demand=0 ppp_idletime=5 ppp_redialperiod=30
      et0macaddr=00:11:22:33:44:50 pptp_use_dhcp=0 pptp_wan_gateway=203.0.113.1
      pptp_server_name=198.51.100.7 l2tp_use_dhcp=0 l2tp_wan_gateway=203.0.113.1
      l2tp_server_name=198.51.100.9 pptp_encrypt=0 l2tp_encrypt=0 action_service=)

# start SERVICE PROTO KEYS...: `service SERVICE start` for PROTO with the
# base keys and the case's.
start() {
    local service=$1 proto=$2
    shift 2
    nv_seed "${base[@]}" wan_proto="$proto" "$@"
    clear_calls
    : >/tmp/l2tp-requests
    service "$service" start >/tmp/start.out 2>&1
}
requests() { cat /tmp/l2tp-requests; }

# --- PPTP
start wan_boot pptp
check "PPTP: pppd on its options" called "pppd file /tmp/ppp/options.pptp"
check_contains "PPTP: tunnel modules" $'modprobe gre\nmodprobe pptp' "$(calls)"
check "PPTP without dial on demand: redial daemon" called "redial 30"
check_eq "PPTP: connect errors discarded" /dev/null "$(readlink /tmp/ppp/connect-errors)"
ip route add default via 203.0.113.1 dev wan0
service pptp stop >/dev/null 2>&1
check_eq "PPTP stop: host route to the server removed" 0 "$(ip -j route show 198.51.100.7 | jq length)"
check_eq "PPTP stop: the default route stays" 1 "$(ip -j route show default | jq length)"
nv_seed pptp_server_ip=
service pptp stop >/dev/null 2>&1
check_eq "PPTP stop without a server address: the default route stays" 1 "$(ip -j route show default | jq length)"

# --- L2TP over a static underlay
start wan_boot l2tp
check "L2TP: xl2tpd on its files" called "xl2tpd -c /tmp/xl2tpd/xl2tpd.conf -C /var/run/xl2tpd/l2tp-control"
check "L2TP: kernel modules" called "modprobe l2tp_ppp"
check "L2TP: connect request on the control pipe" requested "c 198.51.100.9"
check_eq "L2TP: server address stored" 198.51.100.9 "$(nvram get l2tp_server_ip)"
for f in /tmp/ppp/options.l2tp /tmp/xl2tpd/xl2tpd.conf /tmp/ppp/pap-secrets /tmp/ppp/chap-secrets; do
    check_eq "L2TP: $f mode 0600" 600 "$(stat -c %a $f)"
done
check_eq "L2TP: xl2tpd's directories not writable by others" "755 755" \
    "$(stat -c %a /tmp/xl2tpd) $(stat -c %a /var/run/xl2tpd)"
check "L2TP without dial on demand: redial daemon" called "redial 30"
# A reconnect writes no files and only starts xl2tpd and dials.
rm /tmp/ppp/options.l2tp
start l2tp_redial l2tp
check "L2TP reconnect: no file written" test ! -e /tmp/ppp/options.l2tp
check_not_contains "L2TP reconnect: no modules" "l2tp_ppp" "$(calls)"
check "L2TP reconnect: xl2tpd" called "xl2tpd -c"
check "L2TP reconnect: dialled" requested "c 198.51.100.9"
# Dial on demand: the activity daemon, or a dial now when the web page asked.
start wan_boot l2tp ppp_demand=1
check "L2TP on demand: activity daemon" called "listen br0"
check_eq "L2TP on demand: no dial yet" "" "$(requests)"
start wan_boot l2tp ppp_demand=1 action_service=start_l2tp
check "L2TP asked to dial: dialled" requested "c 198.51.100.9"
check_eq "L2TP asked to dial: request done" "" "$(nvram get action_service)"

# --- A change of type leaves no other type's files for a reconnect.
start wan_boot pptp
start wan_boot pppoe
for f in options.pptp options.l2tp pap-secrets chap-secrets; do
    check "PPPoE after tunnels: no $f left" test ! -e /tmp/ppp/$f
done
check "PPPoE after tunnels: no xl2tpd.conf left" test ! -e /tmp/xl2tpd/xl2tpd.conf
start wan_redial pptp
check_not_contains "PPTP reconnect after a change of type: no stale dial" "pppd file" "$(calls)"

# --- Dual-access PPPoE over a static underlay
start wan_boot pppoe_dual wan_ipaddr_static=203.0.113.3 wan_netmask_static=255.255.255.0 \
    pptp_wan_gateway_static=203.0.113.1 wan_iface=wan0
check "dual-access PPPoE: pppd on its options" called "pppd file /tmp/ppp/options.pppoe"
check_contains "dual-access PPPoE: underlay address" '"local":"203.0.113.3"' "$(ip -j addr show dev wan0)"
check "dual-access PPPoE: redial daemon" called "redial 30"

# --- Force to dial: a packet towards the demand link's gateway.
start force_to_dial pppoe wan_gateway=10.112.112.113
check "force to dial: ping towards the gateway" called "ping -c 1 10.112.112.113"
start force_to_dial l2tp
check "force to dial L2TP: connect request" requested "c 198.51.100.9"

# --- The redial daemon's period.
start redial pppoe ppp_redialperiod=45
check "redial: the configured period" called "redial 45"
start redial pppoe "ppp_redialperiod=5;reboot"
check "redial: a bad period gives the default" called "redial 30"

# --- pppoecd: a dial-on-demand drop of session 1 restarts it.
mkdir -p /tmp/bin
cp /bin/sleep /tmp/bin/pppoecd
/tmp/bin/pppoecd 60 &
client=$!
gone() { [[ ! -e /proc/$1 ]] || grep -q '^State:.*Z' /proc/$1/status; }
sleep 60 &
other=$!
ip tuntap add ppp1 mode tun && ip addr add 100.64.1.5 peer 100.64.1.1 dev ppp1 && ip link set ppp1 up
# The client reports its interface through the hook once it has started
# (run by a process named pppoecd, as the client would).
report() {
    wait_for 10 grep -q '^pppoecd wan0' /run/sandbox/calls.log &&
        (exec -a pppoecd /bin/bash -c '/tmp/ppp/set-pppoepid ppp1 1; true')
}
nv_seed "${base[@]}" wan_proto=pppoe wan_mtu=1492 ppp_demand_1=1 ppp_username_1=second 'ppp_passwd_1=s3cr3t word' \
    ppp_service_1=tv pppoe_pid1=$other
clear_calls
syslog_new pppoecd
report &
service disconnected_pppoe main 1 >/dev/null 2>&1
check "pppoecd: a number that is no pppoecd is not signalled" kill -0 $other
check "pppoecd: session 1 restarted" called "pppoecd wan0 -u second -p s3cr3t word -r 1492 -t 1492 -i 300 -I 10 -T 20 -P 1 -N 5 -C disconnected_pppoe -s tv -k"
check_eq "pppoecd: the hook's interface stored" ppp1 "$(nvram get pppoe_ifname1)"
check_eq "pppoecd: demand link's addresses" "100.64.1.5 255.255.255.255 100.64.1.1" \
    "$(nvram get wan_ipaddr_1) $(nvram get wan_netmask_1) $(nvram get wan_gateway_1)"
check "pppoecd: the hook stored the client's number" grep -Eqx '[0-9]+' <(nvram get pppoe_pid1)
syslog_new pppoecd
check_contains "pppoecd: command line logged" "-p ****" "$logged"
check_not_contains "pppoecd: password never logged" "s3cr3t" "$(cat /tmp/messages)"
check_contains "pppoecd: hooks linked" /sbin/rc "$(readlink /tmp/ppp/set-pppoepid)"
# The number of a running pppoecd is signalled.
nv_seed pppoe_pid1=$client ppp_passwd_1=pw
clear_calls
report &
service disconnected_pppoe main 1 >/dev/null 2>&1
check "pppoecd: the running client is stopped" wait_for 5 gone $client
# Nothing while the web page acts on the connection.
nv_seed action_service=start_pppoe
clear_calls
service disconnected_pppoe main 1 >/dev/null 2>&1
check_eq "pppoecd: nothing while another action is asked" "" "$(calls | grep '^pppoecd')"
# The hook run by anything but pppoecd stores no number.
nv_seed pppoe_pid0=
/tmp/ppp/set-pppoepid ppp1 0 >/dev/null 2>&1
check_eq "set-pppoepid not from pppoecd: no number" "" "$(nvram get pppoe_pid0)"
/tmp/ppp/set-pppoepid 'ppp1;touch /tmp/canary' 0 >/dev/null 2>&1
check_eq "set-pppoepid with a bad name: nothing stored" ppp1 "$(nvram get pppoe_ifname0)"
kill $other

# --- Heartbeat login
ip addr add 203.0.113.2/24 dev wan0 2>/dev/null
start heartbeat_boot heartbeat hb_server_ip= wan_get_domain=vic.bigpond.net.au wan_gateway=203.0.113.1
check "heartbeat: login client" called "bpalogin -c /tmp/bpalogin.conf"
check_eq "heartbeat: configuration mode 0600" 600 "$(stat -c %a /tmp/bpalogin.conf)"
check "heartbeat: regional login server" grep -qx 'authserver sm-server' /tmp/bpalogin.conf
check_eq "heartbeat: server name" sm-server.vic.bigpond.net.au "$(nvram get hb_server_name)"
check "heartbeat: redial daemon" called "redial 30"
touch /tmp/hb_connect_success
start heartbeat_redial heartbeat
check "heartbeat renewal: -t" called "bpalogin -c /tmp/bpalogin.conf -t"
check_not_contains "heartbeat renewal: no redial daemon" "redial" "$(calls)"
start heartbeat_boot heartbeat $'ppp_passwd=x\nconnectedprog /tmp/evil'
check "heartbeat, hostile password: no configuration" test ! -e /tmp/bpalogin.conf
check_not_contains "heartbeat, hostile password: no login" "bpalogin" "$(calls)"

nv_seed "${base[@]}" wan_proto=heartbeat wan_gateway=203.0.113.1 wanup=0
for i in 1 2; do /sbin/hb_connect 5050 x 203.0.113.1 >/dev/null 2>&1; done
check_eq "hb_connect: login port open, once" 1 \
    "$(iptables-save -t filter | grep -c -- '-A INPUT -s 203.0.113.1/32 -d 203.0.113.2/32 -i wan0 -p udp -m udp --dport 5050 -j ACCEPT')"
check_eq "hb_connect: WAN up" 1 "$(nvram get wanup)"
check "hb_connect: link file" grep -qx 5050 /tmp/ppp/link
/sbin/hb_connect '5050;touch /tmp/canary' x '203.0.113.1$(touch /tmp/canary)' >/dev/null 2>&1
check "hb_connect, hostile arguments: nothing ran" test ! -e $canary
/sbin/hb_disconnect 1 >/dev/null 2>&1
check_eq "hb_disconnect 1: the WAN stays" 1 "$(nvram get wanup)"
check "hb_disconnect: link file removed" test ! -e /tmp/ppp/link
/sbin/hb_disconnect >/dev/null 2>&1
check_eq "hb_disconnect: the WAN stops" 0 "$(nvram get wanup)"
finish
