#!/bin/bash
# One bad value in the store must not take the LAN's DNS and DHCP down: for
# each, service dnsmasq restart leaves the real dnsmasq running on a file
# its own parser accepts, with the value replaced by its default (or the bad
# record left out), and says so in the log.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
source "$SRC_DIR/tests/lib/dnsmasq.sh"
sandbox_reexec "$@"
PATH=$PATH:/usr/sbin:/usr/bin
command -v dnsmasq >/dev/null || skip "dnsmasq is not installed"
ip link add br0 type bridge 2>/dev/null || skip "no bridge support in this kernel"
ip addr add 192.168.7.1/24 dev br0
ip link set br0 up
syslog_start

base=(lan_ifname=br0 lan_ipaddr=192.168.7.1 lan_netmask=255.255.255.0 lan_proto=dhcp
      dnsmasq_enable=1 dhcpfwd_enable=0 dns_dnsmasq=1 dhcp_start=192.168.7.100 dhcp_num=50
      dhcp_lease=1440 ixp3_ipaddr=10.3.0.1 ixp3_netmask=255.255.255.0)
lease_a=02:00:00:00:aa:01=a=192.168.7.50=
lease_b=02:00:00:00:aa:02=b=192.168.7.50=

# name | keys (KEY=VALUE words) | a line the file must hold | what is logged
cases=(
    "duplicate static lease address|static_leasenum=2 static_leases=$lease_a $lease_b|dhcp-host=02:00:00:00:aa:01,a,192.168.7.50,infinite|192.168.7.50 is already given, lease of 02:00:00:00:aa:02 skipped"
    "leases kept in the store|dhcpd_usenvram=1|dhcp-script=/etc/lease_update.sh|"
    "negative dhcp_num|dhcp_num=-5|dhcp-lease-max=50|dhcp_num: \"-5\" is not a number"
    "negative static_leasenum|static_leasenum=-1 static_leases=$lease_a|dhcp-lease-max=50|static_leasenum: \"-1\" is not a number"
    "negative extra server count|mdhcpd_count=1 mdhcpd=ixp3>On>50>-10>120|dhcp-lease-max=50|mdhcpd: skipped record 1 (ixp3>On>50>-10>120): bad count"
    "huge extra server count|mdhcpd_count=2000000000 mdhcpd=ixp3>On>50>10>120|dhcp-lease-max=60|"
    "negative cache size|dnsmasq_cachesize=-1|cache-size=1500|dnsmasq_cachesize: \"-1\" is not a number"
    "negative forward limit|dnsmasq_forward_max=-1|dns-forward-max=150|dnsmasq_forward_max: \"-1\" is not a number"
    "dhcp_num past an int|dhcp_num=2147483647 static_leasenum=1 static_leases=$lease_a|dhcp-lease-max=51|dhcp_num: \"2147483647\" is not a number"
)

for entry in "${cases[@]}"; do
    IFS='|' read -r name keys want log <<<"$entry"
    rm -rf /tmp/.nvram /tmp/dnsmasq.conf
    nv_seed "${base[@]}"
    while read -r kv; do
        [[ -n $kv ]] && nv_seed "$kv"
    done < <(sed -E 's/ ([a-z0-9_]+=)/\n\1/g' <<<"$keys")
    syslog_new dnsmasq
    check "$name: restart" timeout 20 service dnsmasq restart
    check "$name: dnsmasq runs" wait_for 5 pidof dnsmasq
    check "$name: dnsmasq --test" dnsmasq --test -C /tmp/dnsmasq.conf
    check_contains "$name: line" "$want"$'\n' "$(cat /tmp/dnsmasq.conf)"$'\n'
    syslog_new dnsmasq
    [[ -z $log ]] || check_contains "$name: logged" "$log" "$logged"
done

finish
