#!/bin/bash
# DNS servers pushed by the server router: they replace the DNS server's
# upstream list while the tunnel is up and the old list comes back when it
# goes down.  What the server pushes is network input: values with shell
# words or of great length reach no command, file or rule.  With split DNS
# only the listed LAN host's queries are redirected, to the pushed server,
# with real queries from both LAN hosts.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="insmod rmmod modprobe" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/vpn.sh"
vpn_needs
syslog_start
command -v dnsmasq >/dev/null || skip "dnsmasq is not installed"
vpn_topology || skip "the two routers cannot be cabled here"
vpn_lan || skip "no bridge in this kernel"
vpn_keys || skip "openssl could not make the certificates"

# A long value: as long as the daemon takes an option line (256 bytes).
long=$(printf '1%.0s' {1..200})
pushed=('dhcp-option DNS 10.8.0.1' 'dhcp-option DNS 10.8.0.1;touch${IFS}/tmp/PWNED'
    'dhcp-option DNS $(touch /tmp/PWNED2)' 'dhcp-option DNS `touch /tmp/PWNED3`'
    'dhcp-option DNS 10.8.0.7 x;touch /tmp/PWNED4' "dhcp-option DNS $long"
    'dhcp-option DNS 10.8.0.9' 'dhcp-option DOMAIN vpn.example')
push=$(printf 'push "%s"\n' "${pushed[@]}")
vpn_seed_server "openvpn_config=$push"
srv service openvpnserver start >/dev/null 2>&1
printf 'nameserver 203.0.113.53\n' >/tmp/resolv.dnsmasq
isp_list=$(cat /tmp/resolv.dnsmasq)

vpn_seed_client
client_start
vpn_wait_up "tunnel up"
check "the client took the hostile options" grep -q 'PUSH_REPLY.*PWNED2.*PWNED4' /tmp/messages
check_file_eq "pushed servers replace the upstream list" /tmp/resolv.dnsmasq \
    $'nameserver 10.8.0.1\nnameserver 10.8.0.9\n'
check_eq "upstream list readable by the DNS server" "644" "$(stat -c %a /tmp/resolv.dnsmasq)"
check_eq "pushed servers kept" "10.8.0.1 10.8.0.9 " "$(nvram get openvpn_get_dns)"
check_eq "no canary" "" "$(ls /tmp/PWNED* 2>/dev/null)"
check_eq "the tunnel's only rule" "-A POSTROUTING -o tun1 -j MASQUERADE" "$(iptables-save | grep '^-A')"
check_not_contains "no route from a hostile value" "PWNED" "$(ip route show table all)"

service openvpn stop >/dev/null 2>&1
check "client stopped" wait_for 10 sh -c '! pidof openvpn'
check_file_eq "the old upstream list is back" /tmp/resolv.dnsmasq "$isp_list"
check_eq "pushed servers forgotten" "" "$(nvram get openvpn_get_dns)"

# A new WAN address while the tunnel is up: the WAN completion writes a fresh
# upstream list before it restarts the client; the client's down script must
# not put its older copy back over it.
client_start
vpn_wait_up "tunnel up again"
printf 'nameserver 198.51.100.7\n' >/tmp/resolv.dnsmasq
service openvpn stop >/dev/null 2>&1
check "client stopped again" wait_for 10 sh -c '! pidof openvpn'
check_file_eq "the fresh upstream list stays" /tmp/resolv.dnsmasq $'nameserver 198.51.100.7\n'
printf '%s\n' "$isp_list" >/tmp/resolv.dnsmasq

# Split DNS: lan1 goes through the tunnel and its queries to the router
# are redirected to the pushed server, which answers on the tunnel; lan2's
# are not (no DNS server answers on the router itself here).
srv service openvpnserver stop >/dev/null 2>&1
vpn_seed_server $'openvpn_config=push "dhcp-option DNS 10.8.0.1"'
srv service openvpnserver start >/dev/null 2>&1
vpn_seed_client openvpncl_route=192.168.1.10 openvpncl_spbr=1 openvpncl_splitdns=1
client_start
vpn_wait_up "tunnel up for split DNS"
cp "$(command -v dnsmasq)" /usr/sbin/vpn-dns
in_ns srv /usr/sbin/vpn-dns -C /dev/null -p 53 --listen-address=10.8.0.1 --bind-interfaces \
    --no-resolv --no-hosts --address=/only.vpn.example/10.99.0.1 --pid-file=/run/vpn/dns.pid
ask() { in_ns "$1" busybox nslookup only.vpn.example 192.168.1.1 2>&1; }
check_contains "the listed host's query reaches the pushed server" "10.99.0.1" "$(ask lan1)"
check_not_contains "the other host's query is not redirected" "10.99.0.1" "$(ask lan2)"
check_file_eq "the upstream list stays the ISP's" /tmp/resolv.dnsmasq "$isp_list"

service openvpn stop >/dev/null 2>&1
check "client stopped again" wait_for 10 sh -c '! pidof openvpn'
check_eq "the redirections are undone" "" "$(iptables-save -t nat | grep DNAT)"

kill "$(cat /run/vpn/dns.pid)"
vpn_stop_all
finish
