#!/bin/bash
# The command line of the dispatcher: the usage text and service listing byte
# for byte, the exit statuses of the edge cases, which verbs each kind of row
# takes, native against emulated restarts and the main entry's arguments.
# What an operation ran is seen through the recording stubs of the programs
# it runs and through daemons that note what is done to them.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
source "$SRC_DIR/tests/lib/dispatch.sh"
SANDBOX_STUBS="insmod rmmod modprobe ifconfig ifenslave radvd" sandbox_reexec "$@"

# run ARGS...: runs service, leaving $out (stdout), $err (stderr), $rc and
# $ran (the calls of the stubs and daemons).
run() {
    clear_calls
    out=$(service "$@" 2>/tmp/err)
    rc=$?
    err=$(</tmp/err)
    ran=$(calls)
}

# The usage text, written out by hand: header lines, then one line per row
# with a start or stop operation and one per row with a main entry.  "\t" is
# a tab, "|" marks the end of a line (the capability texts end in a blank).
{
    printf '%s\n' 'service servicename start|stop|restart|shutdown|main args... [-f]' \
        'commands:' \
        'start    : starts a registered service' \
        'stop     : stops a registered service' \
        'restart  : stops a registered service' \
        'shutdown : shutdown all service' \
        '' \
        'options:' \
        '-f : force start of service, no matter if neccessary' \
        'List of services:'
    sed 's/\\t/\t/g; s/|$//' <<'LISTING'
\tbonding\t\t\t[start] [stop] [restart] (emulated) |
\tbridgesif\t\t[start] [stop] [restart] (emulated) |
\tbridging\t\t[start] [stop] [restart] (emulated) |
\tcheck_bootfails\t\t[start] |
\tcheckhostapd\t\t[start] |
\tchilli\t\t\t[start] [stop] [restart] (native) |
\tconfig_vlan\t\t[start] |
\tconfigurewifi\t\t[start] |
\tconntrack\t\t[start] [stop] [restart] (emulated) |
\tcrashtest\t\t[start] |
\tcron\t\t\t[start] [stop] [restart] (emulated) |
\tddns\t\t\t[start] [stop] [restart] (emulated) |
\tdeconfigurewifi\t\t[start] |
\tdefaults\t\t[start] |
\tdetectdrivers\t\t[start] |
\tdevinit\t\t\t[start] |
\tdevinit_arch\t\t[start] |
\tdhcp6c\t\t\t[start] [stop] [restart] (emulated) |
\tdhcp6s\t\t\t[start] [stop] [restart] (emulated) |
\tdhcpc\t\t\t[stop] |
\tdhcpfwd\t\t\t[start] [stop] [restart] (emulated) |
\tdns_clear_resolv\t[start] [stop] [restart] (emulated) |
\tdnsmasq\t\t\t[start] [stop] [restart] (native) |
\tdrivers\t\t\t[start] [stop] [restart] (emulated) |
\tdrivers_net\t\t[start] |
\tduallink\t\t[start] |
\tfirewall\t\t[start] [stop] [restart] (emulated) |
\tforce_to_dial\t\t[start] [stop] [restart] (emulated) |
\theartbeat_boot\t\t[start] [stop] [restart] (emulated) |
\theartbeat_redial\t[start] [stop] [restart] (emulated) |
\theartbeat\t\t[stop] |
\thostapdwan\t\t[start] |
\thostname\t\t[start] |
\thotplug_net\t\t[start] [stop] [restart] (emulated) |
\thttpd\t\t\t[start] [stop] [restart] (emulated) |
\thwmon\t\t\t[start] [stop] [restart] (emulated) |
\tigmprt\t\t\t[start] [stop] [restart] (emulated) |
\tinit_restart\t\t[start] |
\tinit_start\t\t[start] |
\tinit_stop\t\t[start] |
\tiptqueue\t\t[start] [stop] [restart] (emulated) |
\tipv6\t\t\t[start] [stop] [restart] (emulated) |
\tl2tp_boot\t\t[start] |
\tl2tp_redial\t\t[start] |
\tl2tp\t\t\t[stop] |
\tlan\t\t\t[start] [stop] [restart] (emulated) |
\tloadfwmodules\t\t[start] |
\tmkfiles\t\t\t[start] |
\tmodules\t\t\t[start] [stop] [restart] (emulated) |
\tmodules_wait\t\t[start] |
\tnotifier\t\t[start] [stop] [restart] (emulated) |
\tnstxd\t\t\t[start] [stop] [restart] (emulated) |
\tntpc\t\t\t[stop] |
\tnvram\t\t\t[start] |
\tolsrd\t\t\t[start] [stop] [restart] (emulated) |
\topenvpn\t\t\t[start] [stop] [restart] (emulated) |
\topenvpnserver\t\t[start] [stop] [restart] (emulated) |
\topenvpnserversys\t[start] [stop] [restart] (emulated) |
\topenvpnserverwan\t[start] [stop] [restart] (emulated) |
\topenvpn_wandone\t\t[stop] |
\toverclocking\t\t[start] |
\tpost_sysinit\t\t[start] |
\tpppmodules\t\t[start] [stop] [restart] (emulated) |
\tpppoerelay\t\t[start] [stop] [restart] (emulated) |
\tpppoeserver\t\t[start] [stop] [restart] (emulated) |
\tpppoe\t\t\t[stop] |
\tpppoe_dual\t\t[stop] |
\tpptpd\t\t\t[start] [stop] [restart] (emulated) |
\tpptp\t\t\t[stop] |
\tprocess_monitor\t\t[start] [stop] [restart] (emulated) |
\tqos\t\t\t[start] [stop] [restart] (emulated) |
\tquagga_writememory\t[start] |
\tradio_off\t\t[start] [stop] [restart] (emulated) |
\tradio_off_0\t\t[start] [stop] [restart] (emulated) |
\tradio_off_1\t\t[start] [stop] [restart] (emulated) |
\tradio_off_2\t\t[start] [stop] [restart] (emulated) |
\tradio_on\t\t[start] [stop] [restart] (emulated) |
\tradio_on_0\t\t[start] [stop] [restart] (emulated) |
\tradio_on_1\t\t[start] [stop] [restart] (emulated) |
\tradio_on_2\t\t[start] [stop] [restart] (emulated) |
\tradio_timer\t\t[start] [stop] [restart] (emulated) |
\tradvd\t\t\t[start] [stop] [restart] (native) |
\tredial\t\t\t[start] [stop] [restart] (emulated) |
\treset_bootfails\t\t[start] |
\tresetbutton\t\t[start] [stop] [restart] (emulated) |
\trestarthostapd\t\t[start] |
\trestarthostapd_ifneeded\t[start] |
\trestore_defaults\t[start] |
\trun_rc_shutdown\t\t[start] [stop] [restart] (emulated) |
\trun_rc_startup\t\t[start] [stop] [restart] (emulated) |
\trun_rc_usb\t\t[start] [stop] [restart] (emulated) |
\tses_led_control\t\t[start] |
\tset_routes\t\t[start] |
\tsetup_vlans\t\t[start] |
\tsfe\t\t\t[start] [stop] [restart] (emulated) |
\tsnmp\t\t\t[start] [stop] [restart] (native) |
\tsplashd\t\t\t[start] [stop] [restart] (emulated) |
\tsshd\t\t\t[start] [stop] [restart] (emulated) |
\tstabridge\t\t[start] [stop] [restart] (emulated) |
\tsysctl_cleanup\t\t[start] |
\tsysctl_config\t\t[start] |
\tsysinit\t\t\t[start] |
\tsyslog\t\t\t[start] [stop] [restart] (emulated) |
\ttelnetd\t\t\t[start] [stop] [restart] (emulated) |
\tttraff\t\t\t[start] [stop] [restart] (emulated) |
\tupnpd\t\t\t[start] [stop] [restart] (emulated) |
\tvifs\t\t\t[start] [stop] [restart] (emulated) |
\tvlantagging\t\t[start] [stop] [restart] (emulated) |
\tvncrepeater\t\t[start] [stop] [restart] (emulated) |
\tvpn_modules\t\t[start] [stop] [restart] (emulated) |
\twan_boot\t\t[start] |
\twan_redial\t\t[start] |
\twan_service\t\t[start] |
\twanup\t\t\t[start] |
\twan\t\t\t[stop] |
\twatchdog\t\t[start] [stop] [restart] (emulated) |
\twifi_drivers\t\t[start] |
\twifidog\t\t\t[start] [stop] [restart] (emulated) |
\twland\t\t\t[start] [stop] [restart] (emulated) |
\twlconf\t\t\t[start] [stop] [restart] (emulated) |
\twol\t\t\t[start] [stop] [restart] (emulated) |
\tzebra\t\t\t[start] [stop] [restart] (emulated) |
|
List of main routines:|
\taddpppoeconnected\t[main]|
\taddpppoetime\t\t[main]|
\tbeep\t\t\t[main]|
\tcheckwanip\t\t[main]|
\tddns_success\t\t[main]|
\tdelpppoeconnected\t[main]|
\tdhcp6c_state\t\t[main]|
\tdhcpc\t\t\t[main]|
\tdhcpc_tv\t\t[main]|
\tdisconnected_pppoe\t[main]|
\trestart_dns\t\t[main]|
\tfilter\t\t\t[main]|
\tfiltersync\t\t[main]|
\tget_nfmark\t\t[main]|
\tget_wanface\t\t[main]|
\tget_wanip\t\t[main]|
\tgetbridge\t\t[main]|
\tgetipmask\t\t[main]|
\tgetmask\t\t\t[main]|
\tgpio\t\t\t[main]|
\thb_connect\t\t[main]|
\thb_disconnect\t\t[main]|
\tipdown\t\t\t[main]|
\tipfmt\t\t\t[main]|
\tipup\t\t\t[main]|
\tledtracking\t\t[main]|
\tmesh_params\t\t[main]|
\tpptpd\t\t\t[main]|
\tsetpasswd\t\t[main]|
\tsetportprio\t\t[main]|
\tsetuserpasswd\t\t[main]|
\tsite_survey\t\t[main]|
\tsupplicant\t\t[main]|
\tvhtcaps\t\t\t[main]|
LISTING
} >/tmp/usage.expected

check_usage() {
    local name=$1
    shift
    service "$@" >/tmp/usage.out 2>/tmp/usage.err
    local status=$?
    check_eq "$name: status" 255 "$status"
    check "$name: text" cmp /tmp/usage.expected /tmp/usage.out
    check_eq "$name: nothing on stderr" "" "$(</tmp/usage.err)"
}
check_usage "no argument"
check_usage "one argument" lan
check_usage "one argument, unknown" nosuch

# Rows the table lists by length of name: 7, 8 and 16+ characters.
check_contains "7 characters: three tabs" $'\tbonding\t\t\t[start] ' "$(</tmp/usage.out)"
check_contains "8 characters: two tabs" $'\tbridging\t\t[start] ' "$(</tmp/usage.out)"
check_contains "16 characters: one tab" $'\taddpppoeconnected\t[main]\n' "$(</tmp/usage.out)"

# args | status | stdout | stderr, exactly.  A main entry's result is the
# status; getmask names itself by its vector's first entry, which is the
# service name, and tells its count; "-f" as the third argument is also the
# entry's first.
while IFS='|' read -r args status want_out want_err; do
    [[ -n $args ]] || continue
    read -ra argv <<<"$args"
    run "${argv[@]}"
    check_eq "'$args': status" "$status" "$rc"
    check_eq "'$args': stderr" "$want_err" "$err"
    check_eq "'$args': stdout" "$want_out" "$out"
done <<'CASES'
nosuch start|255||method nosuch not found
LAN start|255||method LAN not found
lan_ start|255||method lan_ not found
wan start|255||
wan restart|255||
heartbeat restart|255||
heartbeat start|255||
bonding bogus|255||
bonding Start|255||
bonding main|255||
restart_dns start|255||
restart_dns stop|255||
drivers restart|0||
drivers start|0||
wlconf stop|0||
getmask main|1||getmask <netmask>
getmask main 255.255.255.0|0|24|
getmask main -f|0|0|
getmask main 255.255.255.0 -f|1||getmask <netmask>
addpppoeconnected main|1||usage: service addpppoeconnected main PID INTERFACE ADDRESS PEER
addpppoeconnected main a b -f|1||usage: service addpppoeconnected main PID INTERFACE ADDRESS PEER
addpppoeconnected main 42 ppp3 10.0.0.2 peer|0||
CASES
check_file_eq "main: the entry gets the arguments in order" /tmp/pppoe_connected \
    $'42\tppp3\t10.0.0.2\tpeer\n'

# Emulated restart (bonding): its stop and its start run different programs,
# and a restart runs the one, then the other.  The force option and further
# words change nothing.
nv_seed bondings="bond0>eth9"
run bonding stop
stop_ran=$ran
check_eq "'bonding stop': status" 0 "$rc"
run bonding start
start_ran=$ran
check "bonding: stop and start tell apart" test -n "$stop_ran" -a -n "$start_ran" -a "$stop_ran" != "$start_ran"
run bonding start extra words
check_eq "'bonding start extra words': status" 0 "$rc"
check_eq "'bonding start extra words': the start" "$start_ran" "$ran"
for args in "bonding restart" "bonding restart -f"; do
    run $args
    check_eq "'$args': status" 0 "$rc"
    check_eq "'$args': the stop, then the start" "$stop_ran"$'\n'"$start_ran" "$ran"
done

# Native restart (radvd): its restart is its start, with no stop before it.
# The running daemon is reloaded by a start and ended by a stop.
ip link add br0 type bridge && ip link set br0 up
nv_seed ipv6_enable=1 radvd_enable=1 lan_ifname=br0 ipv6_typ=ipv6pd ipv6_prefix=2001:db8:7::
recording_daemon radvd
while IFS='|' read -r args want; do
    read -ra argv <<<"$args"
    run "${argv[@]}"
    check_eq "'$args': status" 0 "$rc"
    # (the daemon notes a signal once its handler has run, which can be
    # after the call has returned)
    wait_for 5 grep -qx "$want" /run/sandbox/calls.log
    check_eq "'$args': what ran" "$want" "$(calls)"
done <<'CASES'
radvd start|radvd reloaded
radvd restart|radvd reloaded
radvd stop|radvd stopped
CASES

run shutdown now
check_eq "shutdown with further arguments: status" 0 "$rc"
check_contains "shutdown with further arguments: runs the shutdown" "rmmod bonding" "$ran"

finish
