# Helpers for the DNS and DHCP server's system tests: the real dnsmasq, a
# LAN bridge and DHCP clients (busybox udhcpc) in namespaces of their own.
# Source after common.sh, inside the sandbox.

# need_dhcp_peers: skips the test unless dnsmasq, busybox udhcpc and
# nslookup, net-tools and bridges are there.
need_dhcp_peers() {
    PATH=$PATH:/usr/sbin:/usr/bin
    command -v dnsmasq >/dev/null || skip "dnsmasq is not installed"
    command -v busybox >/dev/null || skip "busybox is not installed"
    command -v ifconfig >/dev/null && command -v route >/dev/null ||
        skip "ifconfig and route (net-tools) are not installed"
    busybox --list | grep -qx udhcpc || skip "busybox has no udhcpc"
    busybox --list | grep -qx nslookup || skip "busybox has no nslookup"
    ip link add br-probe type bridge 2>/dev/null || skip "no bridge support in this kernel"
    ip link del br-probe
    # The lease as udhcpc hands it to its script, in /tmp/lease.<interface>.
    cat >/tmp/lease.sh <<'SCRIPT'
#!/bin/sh
[ "$1" = bound ] && echo "ip=$ip router=$router dns=$dns domain=$domain" >"/tmp/lease.$interface"
exit 0
SCRIPT
    chmod +x /tmp/lease.sh
}

# lease NS IFACE: a fresh lease for IFACE in namespace NS (what it got in
# /tmp/lease.IFACE); fails when none came.
lease() {
    rm -f "/tmp/lease.$2"
    in_ns "$1" timeout 10 busybox udhcpc -i "$2" -n -q -f -t 5 -T 1 -s /tmp/lease.sh >/dev/null 2>&1 &&
        test -s "/tmp/lease.$2"
}

# leased_ip IFACE: the address of the last lease of IFACE.
leased_ip() { sed -n 's/^ip=\([^ ]*\).*/\1/p' "/tmp/lease.$1" 2>/dev/null; }

# in_range ADDRESS PREFIX LOW HIGH: ADDRESS is PREFIX.N with LOW <= N <= HIGH.
in_range() {
    [[ ${1%.*} == "$2" ]] && (("${1##*.}" >= $3 && "${1##*.}" <= $4))
}

no_dnsmasq() { ! pidof dnsmasq; }
