#!/bin/bash
# End to end: the LAN is brought up with service lan start, dnsmasq with
# service dnsmasq start; two clients in their own namespaces, cabled by veth
# to bridge members, ask busybox udhcpc for a lease.  One gets an address
# from the range with the router, DNS and domain options, the other its
# static lease; names from /tmp/hosts resolve through the router.  Then the
# leases are kept in the configuration store by the lease script.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
source "$SRC_DIR/tests/lib/dnsmasq.sh"
SANDBOX_STUBS="gratarp ead" sandbox_reexec "$@"
need_dhcp_peers

ip link add ixp0 type veth peer name ixp0-peer
netns_pair - client1 ixp1 c1
netns_pair - client2 eth1 c2
in_ns client2 ip link set c2 address 02:00:00:00:aa:02

nv_seed wan_ifname2=ixp0 wan_proto=dhcp lan_ipaddr=192.168.7.1 lan_netmask=255.255.255.0 \
    lan_gateway=0.0.0.0 router_name=rtr lan_domain=home.example lan_proto=dhcp dnsmasq_enable=1 \
    dhcpfwd_enable=0 dns_dnsmasq=1 dhcp_start=192.168.7.100 dhcp_num=20 dhcp_lease=60 \
    static_leasenum=1 static_leases="02:00:00:00:aa:02=nas=192.168.7.50="

check "lan start" service lan start
check "dnsmasq start" service dnsmasq start
check "dnsmasq runs" wait_for 5 pidof dnsmasq

check "client 1 gets a lease" lease client1 c1
got=$(cat /tmp/lease.c1 2>/dev/null)
ip1=$(leased_ip c1)
check "address from the range" in_range "$ip1" 192.168.7 100 119
check_contains "router option" "router=192.168.7.1 " "$got"
check_contains "DNS option" "dns=192.168.7.1 " "$got"
check_contains "domain option" "domain=home.example" "$got"

check "client 2 gets a lease" lease client2 c2
check_contains "static lease address" "ip=192.168.7.50 " "$(cat /tmp/lease.c2 2>/dev/null)"

in_ns client1 ip addr add "$ip1/24" dev c1
resolve() { in_ns client1 busybox nslookup "$1" 192.168.7.1 2>&1; }
check_contains "router name resolves" "192.168.7.1" "$(resolve rtr.home.example | tail -n +3)"
check_contains "static lease name resolves" "192.168.7.50" "$(resolve nas.home.example | tail -n +3)"
check_file_eq "hosts file" /tmp/hosts $'127.0.0.1\tlocalhost\n192.168.7.1\trtr\n192.168.7.1\trtr.home.example\n192.168.7.50\tnas.home.example\n'

check "dnsmasq stop" service dnsmasq stop
# The daemon is gone once stop returns; its exit is reaped by the sandbox's
# process 1, which a loaded machine may do a moment later.
check "dnsmasq stopped" wait_for 3 no_dnsmasq
# The upstream list is emptied, not removed: a name left free in /tmp could
# be taken by another user before the next start.
check_eq "upstream list emptied, still ours" "0 0" "$(stat -c '%u %s' /tmp/resolv.dnsmasq)"

check "dnsmasq restart" service dnsmasq restart
check "dnsmasq runs again" wait_for 5 pidof dnsmasq
check "dns_clear_resolv start" service dns_clear_resolv start
check "dnsmasq stopped by dns_clear_resolv" wait_for 3 no_dnsmasq
check_file_eq "resolver file cleared" /tmp/resolv.conf " "

# Leases kept in the store: dnsmasq runs its lease script, which stores
# each lease under its address and hands them back when dnsmasq starts.
nv_seed dhcpd_usenvram=1
check "dnsmasq with leases in the store" service dnsmasq restart
check "dnsmasq runs on its lease script" wait_for 5 pidof dnsmasq
check "client 1 gets a lease again" lease client1 c1
ip1=$(leased_ip c1)
mac1=$(in_ns client1 ip link show c1 | awk '$1 == "link/ether" { print $2 }')
has_lease_key() { nvram get "dnsmasq_lease_$ip1" | grep -q " $mac1 $ip1 "; }
check "lease stored under its address" wait_for 5 has_lease_key
check_contains "lease handed back at start" " $mac1 $ip1 " "$(/etc/lease_update.sh init)"
# What a client names itself is not trusted: a name or id that is not
# plain is stored as "*", an address that is not one stores nothing.
DNSMASQ_LEASE_EXPIRES=1700000000 DNSMASQ_CLIENT_ID='$(reboot)' \
    /etc/lease_update.sh add 02:00:00:00:bb:01 192.168.7.77 'a b;c'
check_eq "client values made plain" "1700000000 02:00:00:00:bb:01 192.168.7.77 * *" \
    "$(nvram get dnsmasq_lease_192.168.7.77)"
/etc/lease_update.sh add 02:00:00:00:bb:02 '192.168.7.78;x' name
check_not_contains "no lease for a bad address" "192.168.7.78" "$(nvram show 2>/dev/null)"
/etc/lease_update.sh del 02:00:00:00:bb:01 192.168.7.77
check_eq "ended lease forgotten" "" "$(nvram get dnsmasq_lease_192.168.7.77)"
check "dnsmasq restarts on the stored leases" service dnsmasq restart
check "dnsmasq runs after reading them" wait_for 5 pidof dnsmasq
check "client 1 gets a lease after the restart" lease client1 c1

finish
