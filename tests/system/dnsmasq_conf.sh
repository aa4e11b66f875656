#!/bin/bash
# Every /tmp/dnsmasq.conf that service dnsmasq start writes for a table of
# configurations passes dnsmasq's own parser (dnsmasq --test).  The daemon
# itself is a recording stub here; the parser is the real one.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="dnsmasq" sandbox_reexec "$@"

DNSMASQ=$(PATH=/usr/sbin:/usr/bin:/sbin:/bin command -v dnsmasq) || skip "dnsmasq is not installed"
syslog_start

base=(lan_ifname=br0 lan_ipaddr=192.168.7.1 lan_netmask=255.255.255.0 lan_proto=dhcp
      dnsmasq_enable=1 dhcpfwd_enable=0 dns_dnsmasq=1 dhcp_start=192.168.7.100 dhcp_num=50
      dhcp_lease=1440 wan_proto=dhcp wan_ifname=ixp0)

# name | keys (blank-separated KEY=VALUE, "\n" for a newline) | a line the file must hold
cases=(
    "defaults||dhcp-range=br0,192.168.7.100,192.168.7.149,255.255.255.0,1440m"
    "range end clamped to the subnet|dhcp_start=192.168.7.250 dhcp_num=10|dhcp-range=br0,192.168.7.250,192.168.7.254,255.255.255.0,1440m"
    "range carried into the third octet|lan_netmask=255.255.0.0 dhcp_start=192.168.1.250 dhcp_num=10|dhcp-range=br0,192.168.1.250,192.168.2.3,255.255.0.0,1440m"
    "static leases|static_leasenum=3 static_leases=02:00:00:00:aa:01=nas=192.168.7.50= 02:00:00:00:aa:02=tv=192.168.7.51=30 02:00:00:00:aa:03=x|dhcp-host=02:00:00:00:aa:02,tv,192.168.7.51,30m"
    "extra DHCP servers|mdhcpd_count=2 mdhcpd=ixp2>Off>100>20>60 ixp3>On>250>10>120 ixp2_ipaddr=10.2.0.1 ixp2_netmask=255.255.255.0 ixp3_ipaddr=10.3.0.1 ixp3_netmask=255.255.255.0|dhcp-range=ixp3,10.3.0.250,10.3.0.254,255.255.255.0,120m"
    "listen addresses with the PPTP server|pptpd_enable=1 dnsmasq_addlisten=10.8.0.1|listen-address=127.0.0.1,192.168.7.1,10.8.0.1"
    "hotspot interface|chilli_enable=1 chilli_interface=wlan0|interface=wlan0,br0"
    "DNS servers handed out|dns_dnsmasq=0 wan_dns=9.9.9.9 1.1.1.1 ipv6_enable=1 dnsipv6_enable=1 ipv6_dns=2620:fe::fe dnsipv6_interfaces=br0 dnsipv6_range_start=1000 dnsipv6_range_end=2000 dnsipv6_leasetime=0 dnsipv6_ralifetime=1800 dnsipv6_rastate=0|dhcp-option=option:dns-server,9.9.9.9,1.1.1.1"
    "IPv6 router advertisements|ipv6_enable=1 dnsipv6_enable=1 dnsipv6_interfaces=br0 dnsipv6_range_start=1000 dnsipv6_range_end=2000 dnsipv6_leasetime=60 dnsipv6_ralifetime=1800 dnsipv6_rastate=1|dhcp-range=::1000,::2000,constructor:br0,ra-names,slaac,60m"
    "all switches and lists|dnsmasq_strict=1 auth_dnsmasq=1 dnssec_proxy=1 dnsmasq_rc=1 dnsmasq_no_dns_rebind=1 dnsmasq_add_mac=1 dnsmasq_ms_telemetry=1 dns_redirectdot=1 wan_wins=192.168.7.9 lan_domain=home.example|address=/use-application-dns.net/mask.icloud.com/mask-h2.icloud.com/"
    "administrator's options|dnsmasq_options=cache-size=500\nlog-dhcp|log-dhcp"
    "lease file kept in the store|dhcpd_usenvram=1|dhcp-script=/etc/lease_update.sh"
    "no DHCP (forwarder on)|dhcpfwd_enable=1 dns_crypt=1|bogus-priv"
    "no DNS on the LAN (forwarder on)|dhcpfwd_enable=1|interface="
    "domain from the WAN|dhcp_domain=wan wan_get_domain=isp.example|domain=isp.example"
    "hostile values left out|dhcp_domain=wan wan_get_domain=isp.example\ndhcp-script=/tmp/x dnsmasq_addif=eth9\nconf-file=/tmp/y static_leasenum=1 static_leases=02:00:00:00:aa:09=a\nb=192.168.7.9=|resolv-file=/tmp/resolv.dnsmasq"
)

for entry in "${cases[@]}"; do
    IFS='|' read -r name keys want <<<"$entry"
    rm -rf /tmp/.nvram /tmp/dnsmasq.conf
    nv_seed "${base[@]}"
    # Keys are KEY=VALUE words; a value runs up to the next KEY= word.
    while read -r kv; do
        [[ -n $kv ]] && nv_seed "$(printf '%b' "$kv")"
    done < <(sed -E 's/ ([a-z0-9_]+=)/\n\1/g' <<<"$keys")
    service dnsmasq start >/dev/null 2>&1
    if [[ ! -f /tmp/dnsmasq.conf ]]; then
        _t_failed "$name" "no /tmp/dnsmasq.conf written"
        continue
    fi
    check "$name: dnsmasq --test" "$DNSMASQ" --test -C /tmp/dnsmasq.conf
    check_contains "$name: line" "$want"$'\n' "$(cat /tmp/dnsmasq.conf)"$'\n'
    if [[ $name == hostile* ]]; then
        check_not "$name: no directive added" grep -qE '^(dhcp-script|conf-file=/tmp|b=)' /tmp/dnsmasq.conf
    fi
done

# The daemon is started on the file the system wrote.
check_contains "daemon started" "dnsmasq -u root -g root -C /tmp/dnsmasq.conf" "$(calls)"

# A DHCP LAN switches the service on for good; a disabled one is a stop.
rm -rf /tmp/.nvram /tmp/dnsmasq.conf
nv_seed "${base[@]}" dnsmasq_enable=0
service dnsmasq start >/dev/null 2>&1
check_eq "DHCP LAN switches dnsmasq on" "1" "$(nvram get dnsmasq_enable)"
rm -f /tmp/dnsmasq.conf
nv_seed lan_proto=static dnsmasq_enable=0
service dnsmasq start >/dev/null 2>&1
check_not "disabled: no file written" test -e /tmp/dnsmasq.conf

# The per-lease keys are cleared only when the static leases changed.
rm -rf /tmp/.nvram
nv_seed "${base[@]}" static_leasenum=2 router_name=rtr dnsmasq_lease_192.168.7.50=seen \
    static_leases="02:00:00:00:aa:01=nas=192.168.7.50= 02:00:00:00:aa:03=rtr=192.168.7.60="
service dnsmasq start >/dev/null 2>&1
check_eq "lease key cleared after a change" "" "$(nvram get dnsmasq_lease_192.168.7.50)"
nv_seed dnsmasq_lease_192.168.7.50=seen
service dnsmasq start >/dev/null 2>&1
check_eq "lease key kept without a change" "seen" "$(nvram get dnsmasq_lease_192.168.7.50)"
# A name already in the file (the router's) is not added twice.
check_file_eq "static lease names in the hosts file" /tmp/hosts \
    $'127.0.0.1\tlocalhost\n192.168.7.1\trtr\n192.168.7.50\tnas\n'

# A file the daemon refuses (its check exits non-zero) is logged and never
# started on.
echo 1 >/run/sandbox/stubs/dnsmasq.rc
rm -rf /tmp/.nvram
nv_seed "${base[@]}"
clear_calls
service dnsmasq start >/dev/null 2>&1
syslog_new dnsmasq
check_contains "refused file logged" \
    "dnsmasq: dnsmasq refuses /tmp/dnsmasq.conf (exit status 1): not started" "$logged"
check_not_contains "not started on a refused file" "dnsmasq -u root" "$(calls)"
rm -f /run/sandbox/stubs/dnsmasq.rc

finish
