# Shell helpers for the WAN's system tests: an ISP namespace "isp" on the
# other end of the router's WAN port wan0, with a DHCP server (dnsmasq under
# a name of its own: the router stops its own dnsmasq by name) and,
# optionally, a DNS server.  Source after tests/lib/common.sh, inside the
# sandbox.

# wan_isp_link: the veth wan0 <-> isp0 (203.0.113.1/24 on the ISP's side),
# and the ISP's copies of dnsmasq.  Returns non-zero without veth support.
wan_isp_link() {
    netns_pair - isp wan0 isp0 || return 1
    ip -n isp addr add 203.0.113.1/24 dev isp0
    cp "$(command -v dnsmasq)" /usr/sbin/isp-dhcpd
    cp "$(command -v dnsmasq)" /usr/sbin/isp-dns
}

# wan_isp_dhcp LINE...: (re)starts the ISP's DHCP server, leasing
# 203.0.113.50 for two hours, with the given extra dnsmasq lines (options).
wan_isp_dhcp() {
    local line pid
    pid=$(cat /tmp/isp.pid 2>/dev/null)
    if [[ -n $pid ]]; then
        kill "$pid" 2>/dev/null
        wait_for 5 test ! -e "/proc/$pid"
    fi
    {
        printf '%s\n' port=0 interface=isp0 bind-interfaces \
            dhcp-range=203.0.113.50,203.0.113.50,255.255.255.0,2h \
            dhcp-leasefile=/tmp/isp.leases pid-file=/tmp/isp.pid
        for line in "$@"; do printf '%s\n' "$line"; done
    } >/tmp/isp.conf
    in_ns isp /usr/sbin/isp-dhcpd -C /tmp/isp.conf
}

# wan_isp_dns ADDRESS LINE...: a DNS server of the ISP on ADDRESS (added to
# isp0), answering from the given dnsmasq lines only.
wan_isp_dns() {
    local address=$1 line
    shift
    ip -n isp addr add "$address/24" dev isp0
    {
        printf '%s\n' port=53 "listen-address=$address" bind-interfaces no-resolv no-hosts \
            pid-file=/tmp/isp-dns.pid
        for line in "$@"; do printf '%s\n' "$line"; done
    } >/tmp/isp-dns.conf
    in_ns isp /usr/sbin/isp-dns -C /tmp/isp-dns.conf
}

# wan_router_lan: the LAN bridge br0 (192.168.1.1/24) the router's own
# dnsmasq serves.
wan_router_lan() {
    ip link add br0 type bridge && ip addr add 192.168.1.1/24 dev br0 && ip link set br0 up
}
