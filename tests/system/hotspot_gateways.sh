#!/bin/bash
# The splash page and the gateway in the sandbox: the defaults stored for
# unset keys, the files and their modes, the daemons' command lines, a
# failed start logged as one; the gateway's FORWARD accept for the
# authentication server is in the kernel once after two starts and after
# two firewall builds, and never built from a value that is not a host.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="modprobe insmod rmmod nodogsplash wifidog wrtbwmon vconfig" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/firewall.sh"

syslog_start
mode() { stat -c %a "$1"; }

# --- Splash page -------------------------------------------------------------
service splashd start >/tmp/out 2>&1
check_eq "off: nothing runs" "" "$(calls)"

nv_seed ND_enable=1 lan_ifname=br0 "ND_ExcludePorts=8080 8443" ND_HomePage=https://example.org/
service splashd start >/tmp/out 2>&1
check_eq "defaults stored for unset keys" "br0 0.0.0.0 status.html splash.html 2050 250 30 120 600 0 0" \
    "$(for k in ND_ifname ND_GatewayAddr ND_StatusPage ND_SplashPage ND_GatewayPort ND_MaxClients \
        ND_PreAuthIdleTimeout ND_LoginTimeout ND_CheckInterval ND_dl ND_ul; do nvram get $k; done | paste -sd' ')"
conf=$(cat /tmp/nodogsplash.conf)
check_contains "the excluded ports, tcp and udp" \
    $'\tFirewallRule allow tcp port 8080\n\tFirewallRule allow udp port 8080\n\tFirewallRule allow tcp port 8443\n\tFirewallRule allow udp port 8443\n}' "$conf"
check_not_contains "no gateway address for 0.0.0.0" "GatewayAddress" "$conf"
check_not_contains "no redirect unless forced" "RedirectURL" "$conf"
# A module the kernel already has (loaded, or its match registered) is not
# loaded again.
if [[ -e /sys/module/xt_mac ]] || grep -qx mac /proc/net/ip_tables_matches 2>/dev/null; then
    check_not_contains "modules the kernel has are not loaded again" "modprobe xt_mac" "$(calls)"
else
    check_contains "modules loaded" "modprobe xt_mac" "$(calls)"
fi
check_contains "started on the generated file" "nodogsplash -c /tmp/nodogsplash.conf" "$(calls)"
syslog_new nodogsplash
check_contains "and logged" "nodogsplash: nocatsplash daemon successfully started" "$logged"

# The administrator's own file, and a daemon that fails.
mkdir -p /jffs/etc
echo "# mine" >/jffs/etc/nodogsplash.conf
echo 1 >/run/sandbox/stubs/nodogsplash.rc
clear_calls
service splashd start >/tmp/out 2>&1
check_contains "started on /jffs/etc/nodogsplash.conf" "nodogsplash -c /jffs/etc/nodogsplash.conf" "$(calls)"
syslog_new nodogsplash
check_contains "a failed start is logged as one" "nocatsplash daemon did not start (exit status 1)" "$logged"
check_not_contains "not as a success" "successfully" "$logged"
rm -f /run/sandbox/stubs/nodogsplash.rc /jffs/etc/nodogsplash.conf

# --- Gateway -----------------------------------------------------------------
command -v iptables-save >/dev/null || skip "iptables is not installed"
fw_links
forward() { iptables-save | grep -c -- "-A FORWARD -d 192.0.2.10/32 -i br0 -j ACCEPT"; }
clear_calls
nv_seed wd_enable=1 wd_iface=br0 wd_hostname=192.0.2.10 wd_gwid= router_name=cafe wd_auth=1 \
    wd_username=gw wd_password=secret wan_proto=disabled wd_extiface=eth0
service wifidog start >/tmp/out 2>&1
service wifidog start >/tmp/out 2>&1
check_eq "the FORWARD accept once after two starts" 1 "$(forward)"
check_eq "two daemon starts on the file" 2 "$(calls | grep -cx 'wifidog -c /tmp/wifidog/wifidog.conf')"
check_eq "the file holding the password is 0600, its directory 0744" "600 744" \
    "$(mode /tmp/wifidog/wifidog.conf) $(mode /tmp/wifidog)"
conf=$(cat /tmp/wifidog/wifidog.conf)
check_contains "the router's name as the gateway id" "GatewayID cafe" "$conf"
check_contains "no WAN: the configured external interface" "ExternalInterface eth0" "$conf"
check_contains "the password inside the server block" $'HTTPDPassword secret\nPath \n}' "$conf"

# The firewall build loads a fresh rule set and restarts the gateway.
fw_seed_gateway wd_enable=1 wd_iface=br0 wd_hostname=192.0.2.10
service firewall start >/tmp/out 2>&1
service firewall start >>/tmp/out 2>&1
check_eq "the accept once after two firewall builds" 1 "$(forward)"

# A value that is not a host never reaches iptables.
iptables -F FORWARD
clear_calls
nv_seed "wd_hostname=192.0.2.10 -j DROP"
service wifidog start >/tmp/out 2>&1
syslog_new wifidog
check_eq "no rule for a host that is none" "" "$(iptables-save | grep -- '-A FORWARD .*-i br0')"
check_contains "logged" "wd_iface or wd_hostname is not valid" "$logged"

finish
