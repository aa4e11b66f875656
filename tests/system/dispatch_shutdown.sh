#!/bin/bash
# `service shutdown`: every stop operation in table order but six rows, then
# those six in an order of their own with the LAN last.  What ran is told by
# the stand-ins' stderr lines, the recording stubs and the daemons that are
# gone.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="insmod rmmod modprobe resetbutton" sandbox_reexec "$@"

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

# What each row's stop says on its own; the shutdown must say the same, in
# the order above.  (Rows built since say less, or nothing.)
expected=
for row in $walk $tail_rows; do
    expected+=$(service "$row" stop 2>&1 >/dev/null)$'\n'
done
expected=$(grep -v '^$' <<<"$expected")

# Daemons that rows with a plain stop_process stop.
mkdir -p /tmp/daemons
for name in cron wland notifier ntpclient relayd resetbutton; do
    cp /bin/sleep "/tmp/daemons/$name"
    "/tmp/daemons/$name" 600 &
done
wait_for 2 pgrep -x wland
clear_calls

got=$(service shutdown 2>&1 >/dev/null)
status=$?
check_eq "status" 0 "$status"
check_eq "stop operations in order, the six rows last" "$expected" "$got"
if [[ $(service bonding stop 2>&1) == "bonding: stop is not built yet" ]]; then
    check_eq "bonding (row 3) stops first" "bonding: stop is not built yet" "$(head -n 1 <<<"$got")"
fi
hb=$(service heartbeat stop 2>&1)
check_eq "heartbeat_boot's stop is heartbeat's" "$hb" "$(service heartbeat_boot stop 2>&1)"
check_eq "heartbeat_redial's stop is heartbeat's" "$hb" "$(service heartbeat_redial stop 2>&1)"
if [[ $expected == *"lan: stop is not built yet" ]]; then
    check_eq "the LAN is the very last" "lan: stop is not built yet" "$(tail -n 1 <<<"$got")"
elif command -v strace >/dev/null && [[ $expected == *"syslog: stop is not built yet" ]]; then
    # The LAN's stop is built: its bridge going away comes after syslog's
    # stand-in line, in one trace of the run.
    ip link add br0 type bridge
    nvram set lan_ifname=br0
    strace -f -e trace=ioctl,sendmsg,write -e signal=none -o /tmp/trace service shutdown 2>/dev/null
    syslog_at=$(grep -n 'write(2, "syslog: stop is not built yet' /tmp/trace | tail -n 1 | cut -d: -f1)
    lan_at=$(grep -n 'SIOCBRDELBR, "br0"\|br0.*RTM_DELLINK\|RTM_DELLINK.*br0' /tmp/trace | tail -n 1 | cut -d: -f1)
    check "the LAN's bridge goes last (line ${lan_at:-none} after ${syslog_at:-none})" \
        test "${lan_at:-0}" -gt "${syslog_at:-0}" -a "${syslog_at:-0}" -gt 0
    check_eq "and is gone" "" "$(ip -o link show br0 2>/dev/null)"
else
    skip_check "the LAN is the very last" "no strace to order the LAN's stop"
fi
for name in cron wland notifier ntpclient relayd resetbutton; do
    check_eq "daemon $name stopped" "" "$(pgrep -x "$name")"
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
rmmod crc-ccitt" "$(calls | grep '^rmmod ')"
check_eq "nothing is started" "" "$(calls | grep -E '^(insmod|modprobe|resetbutton) ')"

finish
