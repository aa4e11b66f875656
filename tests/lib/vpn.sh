# Shell helpers for the VPN tests (source after common.sh, inside the
# sandbox).  Two routers: the client router is the sandbox itself (its store,
# its /tmp); the server router has a network namespace "srv" and a /tmp of
# its own, so its own store and files.  Both reach each other through the
# namespace "isp", which also holds the "internet" host 192.0.2.80:
#
#   lan1 192.168.1.10 -+- br0 [client router] eth0 203.0.113.5 -- 203.0.113.1 [isp]
#   lan2 192.168.1.20 -+                                           198.51.100.1 |
#                                       [server router] eth0 198.51.100.2 ------+

VPN_KEYS=/run/vpn/keys

vpn_needs() {
    command -v openvpn >/dev/null || skip "openvpn is not installed"
    command -v openssl >/dev/null || skip "openssl is not installed"
    [[ -c /dev/net/tun ]] || skip "no /dev/net/tun"
    ip tuntap add dev probe0 mode tun 2>/dev/null || skip "no tun devices in this kernel"
    ip link del probe0
    ip link add probe0 type veth peer name probe1 2>/dev/null || skip "no veth in this kernel"
    ip link del probe0
}

# srv CMD...: CMD on the server router.  Each call gets a mount namespace of
# its own in which the server's directory is its /tmp.
srv() {
    unshare -m --propagation private sh -c \
        'mount --bind /run/vpn/srv-tmp /tmp && exec nsenter --net=/run/netns/srv -- "$@"' sh "$@"
}

# srv_seed KEY=VALUE...: keys in the server router's store.
srv_seed() {
    local kv
    for kv in "$@"; do srv nvram set "$kv" >/dev/null || return 1; done
}

vpn_topology() {
    mkdir -p /run/vpn/srv-tmp "$VPN_KEYS"
    chmod 1777 /run/vpn/srv-tmp
    ip netns add isp && ip netns add srv || return 1
    ip link add eth0 type veth peer name isp0 netns isp || return 1
    ip link add isp1 netns isp type veth peer name eth0 netns srv || return 1
    ip link set eth0 up
    ip addr add 203.0.113.5/24 dev eth0
    ip route add default via 203.0.113.1
    ip -n isp link set lo up
    ip -n isp addr add 192.0.2.80/32 dev lo
    ip -n isp link set isp0 up
    ip -n isp link set isp1 up
    ip -n isp addr add 203.0.113.1/24 dev isp0
    ip -n isp addr add 198.51.100.1/24 dev isp1
    ip -n isp route add 192.168.1.0/24 via 203.0.113.5
    in_ns isp sh -c 'echo 1 >/proc/sys/net/ipv4/ip_forward'
    ip -n srv link set lo up
    ip -n srv link set eth0 up
    ip -n srv addr add 198.51.100.2/24 dev eth0
    ip -n srv route add default via 198.51.100.1
    in_ns srv sh -c 'echo 1 >/proc/sys/net/ipv4/ip_forward'
    echo 1 >/proc/sys/net/ipv4/ip_forward
    # What reaches the internet host: through the tunnel (the server's
    # address) or any other way.
    in_ns isp iptables -A INPUT -d 192.0.2.80 -s 198.51.100.2 -j ACCEPT
    in_ns isp iptables -A INPUT -d 192.0.2.80 -j ACCEPT
}

# vpn_lan: the client router's LAN bridge with the hosts lan1 and lan2.
vpn_lan() {
    ip link add br0 type bridge && ip addr add 192.168.1.1/24 dev br0 && ip link set br0 up || return 1
    local n
    for n in 1 2; do
        ip netns add "lan$n"
        ip link add "lanp$n" type veth peer name eth0 netns "lan$n"
        ip link set "lanp$n" master br0 up
        ip -n "lan$n" link set lo up
        ip -n "lan$n" link set eth0 up
        ip -n "lan$n" addr add "192.168.1.${n}0/24" dev eth0
        ip -n "lan$n" route add default via 192.168.1.1
    done
}

# path_of NS: which way a ping from NS to the internet host went: tunnel,
# wan, or none when no answer came (to two pings).
path_of() {
    in_ns isp iptables -Z INPUT
    if ! in_ns "$1" busybox ping -c 1 -W 2 192.0.2.80 >/dev/null 2>&1 &&
        ! in_ns "$1" busybox ping -c 1 -W 2 192.0.2.80 >/dev/null 2>&1; then
        echo none
        return
    fi
    local counts
    counts=$(in_ns isp iptables -L INPUT -v -x -n | awk '$3 == "ACCEPT" { print $1 }' | tr '\n' ' ')
    case $counts in
        0\ 0\ *) echo none ;;
        0\ *) echo wan ;;
        *) echo tunnel ;;
    esac
}

# vpn_keys: a CA, a server and a client certificate (EC keys), and the keys
# of the static, tls-auth, tls-crypt and tls-crypt-v2 modes, in $VPN_KEYS.
vpn_keys() {
    local d=$VPN_KEYS ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
    openssl req -x509 "${ec[@]}" -keyout "$d/ca.key" -out "$d/ca.crt" -subj /CN=test-ca \
        -days 2 2>/dev/null || return 1
    local who use
    for who in server client; do
        use=serverAuth
        [[ $who == client ]] && use=clientAuth
        openssl req "${ec[@]}" -keyout "$d/$who.key" -out "$d/$who.csr" -subj "/CN=$who" \
            2>/dev/null || return 1
        openssl x509 -req -in "$d/$who.csr" -CA "$d/ca.crt" -CAkey "$d/ca.key" -CAcreateserial \
            -out "$d/$who.crt" -days 2 \
            -extfile <(printf 'extendedKeyUsage=%s\nkeyUsage=digitalSignature,keyAgreement\n' "$use") \
            2>/dev/null || return 1
    done
    openvpn --genkey secret "$d/static.key" >/dev/null &&
        openvpn --genkey tls-crypt "$d/ta.key" >/dev/null &&
        openvpn --genkey tls-crypt-v2-server "$d/v2server.key" >/dev/null &&
        openvpn --genkey tls-crypt-v2-client "$d/v2client.key" --tls-crypt-v2 "$d/v2server.key" \
            >/dev/null
}

# vpn_seed_server [KEY=VALUE...]: a routed TLS server on UDP 1194 (the
# clients' network 10.8.0.0/24, translated to the WAN), then the keys given.
vpn_seed_server() {
    local d=$VPN_KEYS
    srv_seed wan_proto=static wan_ifname=eth0 wan_ipaddr=198.51.100.2 wan_netmask=255.255.255.0 \
        wan_gateway=198.51.100.1 lan_ipaddr=10.77.0.1 lan_netmask=255.255.255.0 \
        openvpn_enable=1 openvpn_onwan=0 openvpn_switch=1 openvpn_tuntap=tun openvpn_proto=udp \
        openvpn_port=1194 openvpn_net=10.8.0.0 openvpn_tunmask=255.255.255.0 openvpn_dh_btn=1 \
        openvpn_tls_btn=0 openvpn_tlscip=0 openvpn_dupcn=1 openvpn_allowcnwan=1 \
        "openvpn_ca=$(cat "$d/ca.crt")" "openvpn_crt=$(cat "$d/server.crt")" \
        "openvpn_key=$(cat "$d/server.key")" "$@"
}

# vpn_seed_client [KEY=VALUE...]: a client of that server, then the keys given.
vpn_seed_client() {
    local d=$VPN_KEYS
    nv_seed wan_proto=static wan_ifname=eth0 wan_ipaddr=203.0.113.5 wan_netmask=255.255.255.0 \
        wan_gateway=203.0.113.1 openvpncl_enable=1 openvpncl_tuntap=tun openvpncl_proto=udp \
        openvpncl_remoteip=198.51.100.2 openvpncl_remoteport=1194 openvpncl_tls_btn=0 \
        openvpncl_tlscip=0 openvpncl_certtype=1 openvpncl_nat=1 \
        "openvpncl_ca=$(cat "$d/ca.crt")" "openvpncl_client=$(cat "$d/client.crt")" \
        "openvpncl_key=$(cat "$d/client.key")" "$@"
}

# tunnel_up: the client router reaches the server's end of the tunnel.
tunnel_up() { busybox ping -c 1 -W 1 10.8.0.1 >/dev/null 2>&1; }

# client_start: `service openvpn start`, after removing the firewall script
# the client's up script writes, so that vpn_wait_up sees when it has run.
client_start() {
    rm -f /tmp/openvpncl_fw.sh
    service openvpn start >/dev/null 2>&1
}

# The tunnel is up and the client's up script has run to its end.
up_script_done() {
    tunnel_up && test -e /tmp/openvpncl_fw.sh && ! pgrep -f /tmp/openvpncl/route-up.sh >/dev/null
}

# vpn_wait_up NAME: waits for that (30 s); the check named NAME.
vpn_wait_up() { check "$1" wait_for 30 up_script_done; }

vpn_stop_all() {
    service openvpn stop >/dev/null 2>&1
    srv service openvpnserver stop >/dev/null 2>&1
    wait_for 10 sh -c '! pidof openvpn && ! pidof openvpnserver'
}
