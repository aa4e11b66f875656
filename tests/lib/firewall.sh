# Shell helpers for the firewall's system tests (source after common.sh,
# inside the sandbox).

# fw_topology: a router between a WAN link and a LAN, each side in a
# namespace of its own.  WAN side: eth0 (203.0.113.5/24) to the namespace
# "wan" with two hosts, 203.0.113.1 and 203.0.113.2, which reach the LAN's
# addresses through the router as a hostile neighbour on the ISP's segment
# would.  LAN side: br0 (192.168.1.1/24) with the namespace "lan" behind it
# (192.168.1.50).  Web servers answer on the router (80, and 22 for SSH),
# on the LAN host (80, 81) and on the WAN host (80).
fw_topology() {
    ip netns add wan
    ip netns add lan
    ip link add eth0 type veth peer name w0 netns wan
    ip link add lan0 type veth peer name l0 netns lan
    ip link add br0 type bridge
    ip link set lan0 master br0
    local i
    for i in eth0 lan0 br0; do ip link set "$i" up; done
    ip addr add 203.0.113.5/24 dev eth0
    ip addr add 192.168.1.1/24 dev br0
    ip -n wan link set lo up
    ip -n wan link set w0 up
    ip -n wan addr add 203.0.113.1/24 dev w0
    ip -n wan addr add 203.0.113.2/24 dev w0
    ip -n wan route add 192.168.1.0/24 via 203.0.113.5
    ip -n lan link set lo up
    ip -n lan link set l0 up
    ip -n lan addr add 192.168.1.50/24 dev l0
    ip -n lan route add default via 192.168.1.1
    mkdir -p /tmp/www
    echo hello >/tmp/www/index.html
    busybox httpd -p 80 -h /tmp/www
    busybox httpd -p 22 -h /tmp/www
    ip netns exec lan busybox httpd -p 80 -h /tmp/www
    ip netns exec lan busybox httpd -p 81 -h /tmp/www
    ip netns exec wan busybox httpd -p 80 -h /tmp/www
}

# fw_links: the router's WAN port eth0 (a veth whose peer w0 stays here) and
# the LAN bridge br0, both up, no addresses; skips without veth.
fw_links() {
    ip link add eth0 type veth peer name w0 2>/dev/null || skip "no veth in this kernel"
    ip link add br0 type bridge
    local i
    for i in eth0 w0 br0; do ip link set "$i" up; done
}

# fw_topology_needs: skips the test when the topology cannot be made here.
fw_topology_needs() {
    command -v iptables-restore >/dev/null || skip "iptables-restore is not installed"
    command -v busybox >/dev/null || skip "busybox (httpd) is not installed"
    command -v python3 >/dev/null || skip "python3 is not installed"
    ip netns add probe 2>/dev/null || skip "no network namespaces"
    ip netns del probe
}

# fw_seed_gateway [KEY=VALUE...]: the store of a gateway with a static WAN
# on eth0 and the LAN on br0, then the given keys.
fw_seed_gateway() {
    nv_seed wk_mode=gateway wan_proto=static wan_ifname=eth0 wan_ipaddr=203.0.113.5 \
        wan_netmask=255.255.255.0 lan_ifname=br0 lan_ipaddr=192.168.1.1 \
        lan_netmask=255.255.255.0 sshd_port=22 sshd_enable=1 http_lanport=80 \
        block_loopback=1 block_ident=1 upnp_enable=0 sfe=0 ipv6_enable=0 "$@"
}

# connects NS SOURCE DEST PORT: a TCP connection from SOURCE succeeds.
connects() {
    ip netns exec "$1" python3 - "$2" "$3" "$4" <<'PY'
import socket, sys
s = socket.socket()
s.settimeout(1.0)
s.bind((sys.argv[1], 0))
try:
    s.connect((sys.argv[2], int(sys.argv[3])))
except OSError:
    sys.exit(1)
PY
}
