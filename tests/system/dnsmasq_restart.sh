#!/bin/bash
# service dnsmasq start against a running daemon, with a DHCP client in a
# namespace of its own: the same configuration leaves the daemon alone, a
# changed one replaces it (the client gets a lease from the new range), a
# daemon that is gone is started again, a file the daemon refuses is logged
# and the running daemon keeps serving.  Moving the LAN to another subnet
# moves the range with it.  The upstream list planted by another user with
# the expected bytes is replaced by our own.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
source "$SRC_DIR/tests/lib/dnsmasq.sh"
SANDBOX_STUBS="gratarp ead" sandbox_reexec "$@"
need_dhcp_peers
syslog_start

ip link add ixp0 type veth peer name ixp0-peer
netns_pair - client1 ixp1 c1

nv_seed wan_ifname2=ixp0 wan_proto=dhcp wan_dns=203.0.113.53 lan_ipaddr=192.168.7.1 \
    lan_netmask=255.255.255.0 lan_gateway=0.0.0.0 lan_proto=dhcp dnsmasq_enable=1 \
    dhcpfwd_enable=0 dns_dnsmasq=1 dhcp_start=192.168.7.100 dhcp_num=20 dhcp_lease=60
check "lan start" service lan start
check "dnsmasq start" service dnsmasq start
check "dnsmasq runs" wait_for 5 pidof dnsmasq
pid=$(pidof dnsmasq)
check "lease from the first range" lease client1 c1
check "address in 100-119" in_range "$(leased_ip c1)" 192.168.7 100 119

check "start on the same configuration" service dnsmasq start
check_eq "running daemon left alone" "$pid" "$(pidof dnsmasq)"

nv_seed dhcp_start=192.168.7.200
check "start on a changed configuration" service dnsmasq start
replaced() { [[ -n $(pidof dnsmasq) && $(pidof dnsmasq) != "$pid" ]]; }
check "daemon replaced" wait_for 5 replaced
check "lease from the new range" lease client1 c1
check "address in 200-219" in_range "$(leased_ip c1)" 192.168.7 200 219

# A file the daemon refuses: logged with its reason, the daemon in force
# keeps its configuration and goes on serving.
pid=$(pidof dnsmasq)
nv_seed dnsmasq_options=no-such-option
syslog_new dnsmasq
check "start on a refused file" service dnsmasq start
syslog_new dnsmasq
check_contains "refusal logged with the reason" \
    "refuses /tmp/dnsmasq.conf (bad option at line" "$logged"
check_contains "the running daemon is kept" "the running daemon keeps its previous configuration" "$logged"
check_eq "daemon kept" "$pid" "$(pidof dnsmasq)"
check "still hands out leases" lease client1 c1
nv_seed dnsmasq_options=

# A daemon that is gone is started again, even on an unchanged file.
check "start after the refusal" service dnsmasq start
check "daemon runs" wait_for 5 pidof dnsmasq
kill "$(pidof dnsmasq)"
check "daemon gone" wait_for 5 no_dnsmasq
check "start with no daemon" service dnsmasq start
check "daemon started again" wait_for 5 pidof dnsmasq

# The LAN moves to another subnet; dhcp_start keeps its host part there.
nv_seed lan_ipaddr=10.0.0.1
check "lan restart" service lan restart
check "dnsmasq restart" service dnsmasq restart
check "lease in the new subnet" lease client1 c1
check "address in 10.0.0.200-219" in_range "$(leased_ip c1)" 10.0.0 200 219
syslog_new dnsmasq
check_contains "range moved and logged" \
    "dhcp_start 192.168.7.200 is outside the LAN 10.0.0.0/24, using 10.0.0.200" "$logged"

# The upstream list: another user's file with the expected bytes is not
# taken for ours.
check "dnsmasq stop" service dnsmasq stop
check "daemon stopped" wait_for 5 no_dnsmasq
check_eq "upstream list held empty" "0 0" "$(stat -c '%u %s' /tmp/resolv.dnsmasq)"
printf 'nameserver 203.0.113.53\n' >/tmp/resolv.dnsmasq
chown 65534 /tmp/resolv.dnsmasq
check "start with a planted upstream list" service dnsmasq start
check_eq "planted list replaced by ours" "0" "$(stat -c '%u' /tmp/resolv.dnsmasq)"
check_file_eq "with the WAN's servers" /tmp/resolv.dnsmasq $'nameserver 203.0.113.53\n'

finish
