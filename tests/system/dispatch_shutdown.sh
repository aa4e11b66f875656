#!/bin/bash
# `service shutdown`: every stop operation in table order but six rows, then
# those six in an order of their own with the LAN last.  What ran is told by
# the recording stubs of the programs the stops run and by daemons that note
# their own stop in the same log; the LAN's and the bridge ports' teardown,
# which run no program, by a trace of the run.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
source "$SRC_DIR/tests/lib/dispatch.sh"
SANDBOX_STUBS="insmod rmmod modprobe resetbutton vconfig ifconfig iptables iptables-save
ip6tables ip6tables-save" sandbox_reexec "$@"

# The rows with a stop operation, in table order, without lan, wan,
# bridging, bridgesif, vlantagging and syslog.
walk="bonding chilli conntrack cron ddns dhcp6c dhcp6s dhcpc dhcpfwd dns_clear_resolv dnsmasq
drivers firewall force_to_dial heartbeat_boot heartbeat_redial heartbeat hotplug_net httpd hwmon
igmprt iptqueue ipv6 l2tp modules notifier nstxd ntpc olsrd openvpn openvpnserver
openvpnserversys openvpnserverwan openvpn_wandone pppmodules pppoerelay pppoeserver pppoe
pppoe_dual pptpd pptp process_monitor qos radio_off radio_off_0 radio_off_1 radio_off_2 radio_on
radio_on_0 radio_on_1 radio_on_2 radio_timer radvd redial resetbutton run_rc_shutdown
run_rc_startup run_rc_usb sfe snmp splashd sshd stabridge telnetd ttraff upnpd vifs vncrepeater
vpn_modules watchdog wifidog wland wlconf wol zebra"
tail_rows="wan vlantagging bridgesif bridging syslog lan"
# Daemons that rows stop by name: the walk's, heartbeat's and the log's.
daemons="cron wland notifier ntpclient relayd resetbutton bpalogin klogd syslogd"

nv_seed lan_ifname=br0 bridges="br1>On>32768>1500" bridgesif="br1>p1"

# The same router before each run: its daemons, the LAN bridge, a further
# bridge with a port, and an empty call log.
router() {
    recording_daemon $daemons
    ip link add br0 type bridge 2>/dev/null
    ip link add br1 type bridge 2>/dev/null
    ip link add p1 type veth peer name p1-peer 2>/dev/null
    ip link set p1 master br1
    clear_calls
}

# What each row's stop does on its own, one row after the other in the order
# the shutdown must keep; the shutdown must do the same.
router
for row in $walk $tail_rows; do service "$row" stop >/dev/null 2>&1; done
expected=$(calls)
check "the stops do something to compare" test "$(wc -l <<<"$expected")" -gt 20

router
tracer=()
command -v strace >/dev/null &&
    tracer=(strace -f -qq --seccomp-bpf -e trace=execve,ioctl,kill -e signal=none -o /tmp/trace)
"${tracer[@]}" service shutdown >/dev/null 2>&1
status=$?
got=$(calls)
check_eq "status" 0 "$status"
check_eq "stop operations in order, the six rows last" "$expected" "$got"
check_eq "bonding (row 3) stops first" "rmmod bonding" "$(head -n 1 <<<"$got")"
check_contains "the network rows and then the log are seen" "vconfig set_name_type DEV_PLUS_VID_NO_PAD
ifconfig br1 down
klogd stopped
syslogd stopped" "$got"

# In the trace: vlantagging's program, bridgesif taking p1 out of br1,
# bridging's program, syslog's signal, then the LAN's bridge going away.
at() { grep -n "$1" /tmp/trace | tail -n 1 | cut -d: -f1; }
if ((${#tracer[@]})); then
    # (strace names the port, or gives its index)
    p1=$(ip -o link show p1 | cut -d: -f1)
    order="$(at 'execve(.*"vconfig", "set_name_type"')"
    order+=" $(at "SIOCBRDELIF.*\(\"p1\"\|ifr_ifindex=$p1[,}]\)")"
    order+=" $(at 'execve(.*"ifconfig", "br1", "down"')"
    order+=" $(at "kill(${daemon_pid[syslogd]}, SIGTERM")"
    order+=" $(at 'SIOCBRDELBR, "br0"')"
    check_eq "vlantagging, bridgesif, bridging, syslog, lan (trace lines $order)" \
        "$order" "$(tr ' ' '\n' <<<"$order" | sort -n | tr '\n' ' ' | sed 's/ $//')"
    check "... each of them seen in the trace" test "$(wc -w <<<"$order")" -eq 5
else
    skip_check "vlantagging, bridgesif, bridging, syslog, lan" "no strace to order them"
fi
check_eq "the LAN's bridge is gone" "" "$(ip -o link show br0 2>/dev/null)"

for name in $daemons; do
    check_eq "daemon $name stopped" "" "$(pgrep -x "$name")"
done
# heartbeat_boot's and heartbeat_redial's stop is heartbeat's.
for row in heartbeat heartbeat_boot heartbeat_redial; do
    recording_daemon bpalogin
    clear_calls
    service "$row" stop
    check_eq "$row stop: the heartbeat client stops" "bpalogin stopped" "$(calls)"
done
check_contains "PPP modules removed in list order" \
    "rmmod pppoe
rmmod pppox
rmmod ppp_mppe
rmmod ppp_synctty
rmmod ppp_async
rmmod ppp_deflate
rmmod bsd_comp
rmmod ppp_generic
rmmod slhc
rmmod crc-ccitt" "$(grep '^rmmod ' <<<"$got")"
check_eq "nothing is started" "" "$(grep -E "^(insmod|modprobe)( |\$)|^resetbutton\$| reloaded\$" <<<"$got")"

finish
