#!/usr/bin/env bash
# A router with an empty store boots on the factory defaults alone, and what
# those defaults make is accepted by the real peers: the bridge by the
# kernel, the DNS/DHCP server's file by dnsmasq (also with IPv6 switched on),
# the rule set by iptables.  A second boot keeps the configuration.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="udhcpc" sandbox_reexec "$@"

command -v dnsmasq >/dev/null || skip "dnsmasq is not installed"
ip link add ixp0 type veth peer name ixp1 || skip "no veth support"

service post_sysinit start >/tmp/boot.log 2>&1
service init_start start >>/tmp/boot.log 2>&1

check "router_name exists after the first boot" nvram get router_name
check_eq "the store is at the current format version" 10 "$(nvram get nvram_ver)"
check_contains "br0 has 192.168.1.1/24" '"local":"192.168.1.1","prefixlen":24' \
    "$(ip -j addr show dev br0)"
check_contains "ixp1 is a port of br0" "master br0" "$(ip link show dev ixp1)"
check_contains "the WAN port gets a DHCP client" "udhcpc -i ixp0" "$(calls)"

# DNS and DHCP server.
service dnsmasq start >>/tmp/boot.log 2>&1
check "dnsmasq accepts its file" dnsmasq --test -C /tmp/dnsmasq.conf
check_contains "50 addresses from .100 for a day" \
    "dhcp-range=br0,192.168.1.100,192.168.1.149,255.255.255.0,1440m" "$(cat /tmp/dnsmasq.conf)"
check "the server runs" pidof dnsmasq
nvram set ipv6_enable=1
nvram set dnsipv6_enable=1
service dnsmasq restart >>/tmp/boot.log 2>&1
check_contains "IPv6 on: a DHCPv6 range on br0" "constructor:br0" "$(cat /tmp/dnsmasq.conf)"
check "dnsmasq accepts the IPv6 defaults too" dnsmasq --test -C /tmp/dnsmasq.conf
nvram set ipv6_enable=0
nvram set dnsipv6_enable=0

# Firewall with a WAN address: SPI filter on, remote management and logging
# off, NAT loopback allowed.
ip addr add 198.51.100.2/24 dev ixp0
ip link set ixp0 up
nvram set wan_ipaddr=198.51.100.2
nvram set wan_netmask=255.255.255.0
nvram set wan_gateway=198.51.100.1
service firewall start >>/tmp/boot.log 2>&1
check "iptables accepts the rule file" iptables-restore --test /tmp/.ipt
filter=$(iptables-save -t filter)
nat=$(iptables-save -t nat)
check_contains "INPUT ends in a drop" "-A INPUT -j DROP" "$filter"
check_contains "FORWARD ends in a drop" "-A FORWARD -j DROP" "$filter"
check_contains "ping from the WAN dropped" "-A INPUT -i ixp0 -p icmp -j DROP" "$filter"
check_not_contains "no log targets" "log" "$filter"
check_not_contains "no remote web management" "--dport 8080" "$nat"
check_contains "the LAN leaves by source NAT" \
    "-A POSTROUTING -s 192.168.1.0/24 -o ixp0 -j SNAT --to-source 198.51.100.2" "$nat"
check_contains "NAT loopback on the LAN" \
    "-A POSTROUTING -s 192.168.1.0/24 -d 192.168.1.0/24 -o br0 -j MASQUERADE" "$nat"

# A second boot: configured keys stay, nothing is restored over them.
service init_stop start >>/tmp/boot.log 2>&1
nvram set lan_ipaddr=10.1.2.1
nvram set my_own_key=kept
nvram commit
service post_sysinit start >>/tmp/boot.log 2>&1
check_eq "second boot keeps the LAN address" 10.1.2.1 "$(nvram get lan_ipaddr)"
check_eq "second boot keeps keys the table lacks" kept "$(nvram get my_own_key)"
finish
