# Shell helpers for the IPv6 system tests (source after common.sh, inside
# the sandbox).  The ISP's daemons run under names of their own (isp-radvd,
# isp-dhcp6s), since the router stops its daemons by name.

# ipv6_need_peers: skips the test without Debian's radvd and wide-dhcpv6.
ipv6_need_peers() {
    local p
    for p in radvd dhcp6c dhcp6s; do
        [[ -x /usr/sbin/$p ]] || skip "no $p (packages radvd, wide-dhcpv6-client, wide-dhcpv6-server)"
    done
}

# ipv6_stock_dhcp6c: the router's dhcp6c becomes Debian's, which knows
# neither "-T LL" (the DUID type) nor "-n" (no release at exit) and reads its
# DUID from /var/lib/dhcpv6: a wrapper first on the program's PATH drops the
# two options and hands it the DUID file the router wrote.
ipv6_stock_dhcp6c() {
    cat >/sbin/dhcp6c <<'EOF'
#!/bin/bash
args=()
while (($#)); do
    case $1 in
        -T) shift 2 ;;
        -n) shift ;;
        *) args+=("$1"); shift ;;
    esac
done
mkdir -p /var/lib/dhcpv6
[[ -f /var/dhcp6c_duid ]] && cp /var/dhcp6c_duid /var/lib/dhcpv6/dhcp6c_duid
exec /usr/sbin/dhcp6c "${args[@]}"
EOF
    chmod 0755 /sbin/dhcp6c
    hash -r
}

# ipv6_parses PROGRAM FILE IFNAME: Debian's dhcp6c or dhcp6s reads FILE (in
# the foreground for two seconds); fails, showing its complaint, when it
# refuses the file.
ipv6_parses() {
    local out
    out=$(timeout 2 "/usr/sbin/$1" -f -D -c "$2" "$3" 2>&1 | grep -v cfdebug_print)
    if grep -q 'failed to parse configuration file' <<<"$out"; then
        grep yyerror <<<"$out" >&2
        return 1
    fi
}

# ipv6_isp PREFIX DUID DELEGATED: the ISP's side of isp0 (in namespace isp):
# PREFIX::1/64 on isp0, advertised by radvd for SLAAC, and a DHCPv6 server
# delegating DELEGATED (a prefix with its length) to the client with DUID,
# with a DNS server and a domain.
ipv6_isp() {
    cp /usr/sbin/radvd /usr/sbin/isp-radvd
    cp /usr/sbin/dhcp6s /usr/sbin/isp-dhcp6s
    ip -n isp addr add "$1:1/64" dev isp0 nodad
    ip netns exec isp sysctl -qw net.ipv6.conf.all.forwarding=1
    printf '%s\n' 'interface isp0 {' ' AdvSendAdvert on;' ' MinRtrAdvInterval 3;' \
        ' MaxRtrAdvInterval 4;' " prefix ${1}:/64 {" '  AdvOnLink on;' '  AdvAutonomous on;' ' };' '};' >/tmp/isp-radvd.conf
    in_ns isp /usr/sbin/isp-radvd -C /tmp/isp-radvd.conf -p /tmp/isp-radvd.pid
    printf '%s\n' "option domain-name-servers $1:53;" 'option domain-name "isp.example";' \
        "host router { duid $2; prefix $3 infinity; };" \
        'interface isp0 { allow rapid-commit; };' >/tmp/isp-dhcp6s.conf
    in_ns isp /usr/sbin/isp-dhcp6s -c /tmp/isp-dhcp6s.conf -p /tmp/isp-dhcp6s.pid isp0
}

# ipv6_global IFNAME [NS]: the first global IPv6 address of IFNAME.
ipv6_global() {
    in_ns "${2:--}" ip -j -6 addr show dev "$1" scope global |
        jq -r '[.[0].addr_info[] | select(.local and .tentative != true)][0].local // empty'
}

# ipv6_has_global IFNAME NS PREFIX: IFNAME has a usable (not tentative)
# global address starting with PREFIX.
ipv6_has_global() {
    [[ $(ipv6_global "$1" "$2") == "$3"* ]]
}

# ipv6_linklocal IFNAME [NS]: its link-local address.
ipv6_linklocal() {
    in_ns "${2:--}" ip -j -6 addr show dev "$1" scope link | jq -r '[.[0].addr_info[] | select(.local)][0].local // empty'
}

# ipv6_reach NS URL: a page from URL within three seconds, from NS.
ipv6_reach() {
    in_ns "$1" curl -sg6 --max-time 3 -o /dev/null "$2"
}
