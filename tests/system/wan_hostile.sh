#!/usr/bin/env bash
# Hostile DHCP lease values, passed to the event hook directly in its
# environment (busybox udhcpc already cleans some of them, other clients do
# not).  No value may run anything (the canary file must never appear), add
# a resolver line, or reach the store unchecked; the classless routes file is
# applied as data only.  Also: an event waits for another configuration
# action, and an infinite lease does not overflow the expiry.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="gratarp ledtool udhcpc" sandbox_reexec "$@"

canary=/tmp/canary
netns_pair - isp wan0 isp0 || skip "no veth support"
nv_seed wan_proto=dhcp wan_ifname=wan0 lan_ifname=br0 dnsmasq_enable=0 wan_domain=
ln -sf /sbin/rc /tmp/dhcpc

# event NAME VAR=VALUE...: the hook run as the DHCP client runs it.
event() {
    local name=$1
    shift
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin interface=wan0 "$@" /tmp/dhcpc "$name" >/dev/null 2>&1
}

inject='$(touch /tmp/canary)'
event bound ip=203.0.113.9 subnet=255.255.255.0 router="203.0.113.1 $inject" \
    dns="192.0.2.53 $inject 192.0.2.54\`touch /tmp/canary\`" \
    domain=$'ex.com\nnameserver 203.0.113.66' lease="3600;touch /tmp/canary" \
    staticroutes="10.0.0.0/8 203.0.113.1 10.1.0.0/16 203.0.113.1$inject 0.0.0.0/0 203.0.113.1;reboot 10.2.0.0/16 203.0.113.1"
check "lease 1: nothing ran" test ! -e $canary
check_eq "lease 1: address stored" 203.0.113.9 "$(nvram get wan_ipaddr)"
check_eq "lease 1: first valid router used" 203.0.113.1 "$(nvram get wan_gateway)"
check_eq "lease 1: only valid DNS servers" 192.0.2.53 "$(nvram get wan_get_dns)"
check_eq "lease 1: domain with a line end refused" "" "$(nvram get wan_get_domain)"
check_not_contains "lease 1: no injected nameserver" 203.0.113.66 "$(cat /tmp/resolv.conf /tmp/resolv.dnsmasq 2>/dev/null)"
check_eq "lease 1: bad lease time not stored" "" "$(nvram get wan_lease)"
check_file_eq "lease 1: routes saved up to the first bad one" /tmp/udhcpstaticroutes \
    $'10.0.0.0/8 203.0.113.1\n'

event renew ip=203.0.113.10 subnet=255.255.255.0 router=203.0.113.1 domain="$inject" \
    dns=$'192.0.2.55\nnameserver 203.0.113.66' lease=600
check "lease 2: nothing ran" test ! -e $canary
check_eq "lease 2: domain with a command refused" "" "$(nvram get wan_get_domain)"
check_eq "lease 2: DNS list with a line end dropped whole" "" "$(nvram get wan_get_dns)"
check_not_contains "lease 2: no injected nameserver" 203.0.113.66 "$(cat /tmp/resolv.conf /tmp/resolv.dnsmasq 2>/dev/null)"
check_eq "lease 2: new address stored" 203.0.113.10 "$(nvram get wan_ipaddr)"

before=$(nvram get wan_ipaddr)
event bound ip="203.0.113.11;touch /tmp/canary" subnet="255.255.255.0 $inject" router=203.0.113.1
check "bad address: nothing ran" test ! -e $canary
check_eq "bad address: not stored" "$before" "$(nvram get wan_ipaddr)"

event bound interface="wan0;touch /tmp/canary" ip=203.0.113.12 subnet=255.255.255.0
check "bad interface: nothing ran" test ! -e $canary
check_eq "bad interface: event ignored" "$before" "$(nvram get wan_ipaddr)"

event update domain="$inject" ip=203.0.113.13 dns="$inject"
check "update: nothing ran" test ! -e $canary
check_eq "update: good values stored" 203.0.113.13 "$(nvram get wan_ipaddr)"

# The route applier reads its file as data.
printf '%s\n' "10.5.0.0/16 203.0.113.1" "$inject" "10.6.0.0/16 203.0.113.1; touch /tmp/canary" \
    "10.7.0.1/16 203.0.113.1" "10.8.0.0/16 203.0.113.1 $inject" >/tmp/routes.test
ip addr replace 203.0.113.13/24 dev wan0
interface=wan0 /etc/cidrroute.sh /tmp/routes.test
check "route file: nothing ran" test ! -e $canary
check_eq "route file: the one good route applied" "10.5.0.0/16" \
    "$(ip -j route show | jq -r '[.[] | select(.dst | startswith("10."))] | map(.dst) | join(" ")')"

# /tmp is shared: route files another user made there install nothing.
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }
for f in /tmp/udhcpstaticroutes /tmp/tvrouting; do
    rm -f $f
    as_nobody sh -c "printf '0.0.0.0/1 203.0.113.1\n128.0.0.0/1 203.0.113.1\n' >$f"
    interface=wan0 /etc/cidrroute.sh $f
    check_eq "planted $f: no route installed" 0 "$(ip -j route show 0.0.0.0/1 | jq length)"
    check "planted $f: moved aside" test ! -e $f
done

# An event waits for another configuration action to end, then is handled.
echo 3 >/tmp/action
(sleep 1; echo 0 >/tmp/action) &
event bound ip=203.0.113.20 subnet=255.255.255.0 router=203.0.113.1 lease=4294967295
wait
check_eq "busy action: event handled after it" 203.0.113.20 "$(nvram get wan_ipaddr)"
up=$(cut -d. -f1 /proc/uptime)
check "infinite lease: expiry computed wide" test "$(cat /tmp/udhcpc.expires)" -ge $((4294967295 + up - 5))
echo 7 >/tmp/action
start=$SECONDS
event bound ip=203.0.113.21 subnet=255.255.255.0 router=203.0.113.1
check_eq "stuck action: event still handled" 203.0.113.21 "$(nvram get wan_ipaddr)"
check "stuck action: the wait is bounded" test $((SECONDS - start)) -le 8
rm -f /tmp/action
# ... but only for an action file of our own: one another user made says
# nothing (and is moved aside), so it cannot hold up every DHCP event.
syslog_start
as_nobody sh -c 'echo 9 >/tmp/action'
event bound ip=203.0.113.22 subnet=255.255.255.0 router=203.0.113.1
check_eq "planted action file: event handled" 203.0.113.22 "$(nvram get wan_ipaddr)"
syslog_new dhcpc
check_not_contains "planted action file: no wait for it" "in progress" "$logged"
check "planted action file: moved aside" test ! -e /tmp/action

# The IPTV client: its lease configures the IPTV VLAN and its routes.
netns_pair - iptv tv0 iptv0 || skip "no veth support"
ln -sf /sbin/rc /tmp/dhcpc_tv
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin interface=tv0 ip=10.20.0.5 subnet=255.255.0.0 \
    staticroutes="239.0.0.0/8 10.20.0.1 10.30.0.0/16 10.20.0.1$inject" /tmp/dhcpc_tv bound >/dev/null 2>&1
check_eq "IPTV: address stored" 10.20.0.5 "$(nvram get tvnicaddr)"
check_eq "IPTV: address and broadcast on the VLAN" "10.20.0.5/16 10.20.255.255" \
    "$(ip -j -4 addr show dev tv0 | jq -r '.[0].addr_info[0] | "\(.local)/\(.prefixlen) \(.broadcast)"')"
check_file_eq "IPTV: routes saved as data" /tmp/tvrouting $'239.0.0.0/8 10.20.0.1\n'
check_eq "IPTV: route applied on the VLAN" "10.20.0.1 tv0" \
    "$(ip -j route show 239.0.0.0/8 | jq -r '.[0].gateway + " " + .[0].dev')"
check_eq "IPTV: deconfig does nothing" "0 10.20.0.5" \
    "$(env -i interface=tv0 /tmp/dhcpc_tv deconfig >/dev/null 2>&1; echo $?) $(nvram get tvnicaddr)"
check "IPTV: nothing ran" test ! -e $canary

check_eq "unknown event" 22 "$(env -i /tmp/dhcpc leasefail >/dev/null 2>&1; echo $?)"
check "never: canary" test ! -e $canary
finish
