# Shell helpers for the access restrictions' system tests (source after
# common.sh and firewall.sh, inside the sandbox).

# lan_client NS ADDR: one more LAN host, namespace NS with ADDR/24 on br0.
lan_client() {
    ip netns add "$1"
    ip link add "$1-br" type veth peer name l0 netns "$1"
    ip link set "$1-br" master br0
    ip link set "$1-br" up
    ip -n "$1" link set lo up
    ip -n "$1" link set l0 up
    ip -n "$1" addr add "$2/24" dev l0
    ip -n "$1" route add default via 192.168.1.1
}

# jump_in_force N: lan2wan holds the jump to grp_N.
jump_in_force() { iptables -S lan2wan | grep -qx -- "-A lan2wan -j grp_$1"; }

# tz_at HH MM: a TZ value under which the local time is now HH:MM (give or
# take the minute that passes), for the program's schedules.
tz_at() {
    local now want off sign
    now=$((10#$(date -u +%H) * 60 + 10#$(date -u +%M)))
    want=$((10#$1 * 60 + 10#$2))
    off=$((now - want))
    ((off > 720)) && off=$((off - 1440))
    ((off < -720)) && off=$((off + 1440))
    sign=+
    ((off < 0)) && sign=- && off=$((-off))
    printf 'TST%s%d:%02d\n' "$sign" $((off / 60)) $((off % 60))
}
