#!/bin/bash
# End to end: the LAN is brought up with service lan start, dnsmasq with
# service dnsmasq start; two clients in their own namespaces, cabled by veth
# to bridge members, ask busybox udhcpc for a lease.  One gets an address
# from the range with the router, DNS and domain options, the other its
# static lease; names from /tmp/hosts resolve through the router.
source "$SRC_DIR/tests/lib/common.sh"
SANDBOX_STUBS="gratarp ead" sandbox_reexec "$@"

PATH=$PATH:/usr/sbin:/usr/bin
command -v dnsmasq >/dev/null || skip "dnsmasq is not installed"
command -v busybox >/dev/null || skip "busybox is not installed"
command -v ifconfig >/dev/null && command -v route >/dev/null || skip "ifconfig and route (net-tools) are not installed"
busybox --list | grep -qx udhcpc || skip "busybox has no udhcpc"
busybox --list | grep -qx nslookup || skip "busybox has no nslookup"
ip link add br-probe type bridge 2>/dev/null || skip "no bridge support in this kernel"
ip link del br-probe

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

# The lease as udhcpc hands it to its script.
cat >/tmp/lease.sh <<'SCRIPT'
#!/bin/sh
[ "$1" = bound ] && echo "ip=$ip router=$router dns=$dns domain=$domain" >"/tmp/lease.$interface"
exit 0
SCRIPT
chmod +x /tmp/lease.sh

lease() { in_ns "$1" timeout 10 busybox udhcpc -i "$2" -n -q -f -t 5 -T 1 -s /tmp/lease.sh >/dev/null 2>&1; }

check "client 1 gets a lease" lease client1 c1
got=$(cat /tmp/lease.c1 2>/dev/null)
ip1=$(sed -n 's/^ip=\([^ ]*\).*/\1/p' <<<"$got")
check "address from the range" test "${ip1%.*}" = 192.168.7 -a "${ip1##*.}" -ge 100 -a "${ip1##*.}" -le 119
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
no_dnsmasq() { ! pidof dnsmasq; }
check "dnsmasq stopped" wait_for 3 no_dnsmasq
check_not "upstream list removed" test -e /tmp/resolv.dnsmasq

check "dnsmasq restart" service dnsmasq restart
check "dnsmasq runs again" wait_for 5 pidof dnsmasq
check "dns_clear_resolv start" service dns_clear_resolv start
check "dnsmasq stopped by dns_clear_resolv" wait_for 3 no_dnsmasq
check_file_eq "resolver file cleared" /tmp/resolv.conf " "

finish
