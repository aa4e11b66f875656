#!/usr/bin/env bash
# The DHCP client's argument vector for each protocol that uses it, as a
# table of cases: `service wan_boot start` with a recording udhcpc.  Also:
# the logged command line masks the authentication secret, and options
# udhcpc would refuse are left out.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="gratarp ledtool pppd" sandbox_reexec "$@"

netns_pair - isp wan0 isp0 || skip "no veth support"
# A recording udhcpc that also reports a finished lease, as the PPTP start
# waits for one.
cat >/run/sandbox/stubs/udhcpc <<'EOF'
#!/bin/sh
echo "udhcpc $*" >>/run/sandbox/calls.log
nvram set dhcpc_done=1 >/dev/null
EOF
chmod 0755 /run/sandbox/stubs/udhcpc
busybox syslogd -n -O /tmp/messages &
syslogd=$!
wait_for 3 test -S /dev/log || skip "no syslog socket"

base=(wan_ifname=wan0 lan_ifname=br0 wan_hostname= dhcpc_vendorclass= dhcp_userclass=
      dhcp_authentication= dhcp_clientid= dhcpc_requestip= dhcpc_121= pptp_use_dhcp=0
      l2tp_use_dhcp=0 ppp_username=u ppp_passwd=p et0macaddr=00:11:22:33:44:50)
main="udhcpc -i wan0 -p /var/run/udhcpc.pid -s /tmp/dhcpc -O routes"
classless="-O msstaticroutes -O staticroutes"

# NAME | keys (blank-separated KEY=VALUE) | expected call
cases=(
    "dhcp|wan_proto=dhcp|$main $classless"
    "dhcp without classless routes|wan_proto=dhcp dhcpc_121=0|$main"
    "dhcp with host name, vendor, request|wan_proto=dhcp wan_hostname=gw dhcpc_vendorclass=vc dhcpc_requestip=203.0.113.7|$main $classless -V vc -r 203.0.113.7 -x hostname:gw"
    "dhcp_auth, all four|wan_proto=dhcp_auth dhcp_authentication=0a0b0c dhcp_clientid=01aabb dhcpc_vendorclass=vc dhcp_userclass=abc wan_hostname=gw|$main $classless -x 0x5a:0a0b0c -x 0x3d:01aabb -V vc -x 0x4d:616263 -x hostname:gw"
    "dhcp_auth, not hex|wan_proto=dhcp_auth dhcp_authentication=s3cr3t! dhcp_clientid=xyz|$main $classless"
    "heartbeat|wan_proto=heartbeat|$main $classless"
    "l2tp over DHCP|wan_proto=l2tp l2tp_use_dhcp=1|$main $classless"
    "pppoe_dual over DHCP|wan_proto=pppoe_dual pptp_use_dhcp=1|$main $classless"
    "pptp over DHCP|wan_proto=pptp pptp_use_dhcp=1|$main $classless"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name keys want <<<"$c"
    read -ra kv <<<"$keys"
    nv_seed "${base[@]}" "${kv[@]}"
    clear_calls
    service wan_boot start >/dev/null 2>&1
    # The client runs in the background: its stub may record a moment later.
    wait_for 3 grep -q '^udhcpc ' /run/sandbox/calls.log
    check_eq "$name" "$want" "$(calls | grep '^udhcpc ')"
done
check_eq "static: no DHCP client" "" "$(nv_seed wan_proto=static; clear_calls;
    service wan_boot start >/dev/null 2>&1; calls | grep '^udhcpc ')"

syslog_new logmark >/dev/null  # everything logged so far has arrived
log=$(cat /tmp/messages)
check_contains "logged: the client's command line" "-x 0x5a:**** -x 0x3d:01aabb" "$log"
check_not_contains "logged: never the authentication secret" "0a0b0c" "$log"
check_contains "logged: why an option was left out" "dhcp_authentication is not hexadecimal" "$log"
check_not_contains "logged: not the refused value either" "s3cr3t" "$log"
kill "$syslogd"
finish
