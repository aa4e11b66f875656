# Shell helpers for the shaper's system tests (source after common.sh and
# firewall.sh, inside the sandbox).

# qos_seed [KEY=VALUE...]: the gateway of fw_seed_gateway with shaping on the
# WAN (1000 kbit/s up, 4000 down), then the given keys.
qos_seed() {
    fw_seed_gateway wshaper_enable=1 wshaper_dev=WAN wshaper_uplink=1000 wshaper_downlink=4000 \
        qos_type=0 svqos_aqd=sfq svqos_svcs= svqos_pkts= svqos_macs= svqos_ips= svqos_devs= "$@"
}

# qos_state: what the shaper set up, without counters: every queue, class
# and filter of the interfaces, and both mangle tables.
qos_state() {
    local i
    for i in $(ls /sys/class/net); do
        tc qdisc show dev "$i"
        tc class show dev "$i"
        tc filter show dev "$i"
        tc filter show dev "$i" ingress
    done | sed 's/ fh [0-9a-f:]*//; s/index [0-9]* ref/index ref/; s/ key ht [0-9a-f]* bkt [0-9a-f]*//; s/ ht divisor 1//' | sort
    iptables-save -t mangle | grep -v '^#' | sed 's/\[[0-9]*:[0-9]*\]//'
    ip6tables-save -t mangle | grep -v '^#' | sed 's/\[[0-9]*:[0-9]*\]//'
}

# root_kind DEV: the kind of DEV's root queue ("" when the device is gone).
root_kind() {
    tc -j qdisc show dev "$1" 2>/dev/null | jq -r '.[] | select(.root == true) | .kind'
}

# classes DEV: DEV's class ids, sorted, on one line.
classes() {
    tc class show dev "$1" | awk '{ print $3 }' | sort | tr '\n' ' '
}

# class_bytes DEV CLASSID: bytes the class has sent.
class_bytes() {
    tc -s class show dev "$1" | awk -v c="$2" '$3 == c { getline; print $2; exit }'
}

# bulk up|down SECONDS [PORT]: a bulk TCP transfer between the LAN host and
# the WAN host 203.0.113.1 (up: the LAN host sends), through the router, to
# PORT (by default the next one from 5001); prints the receiving side's rate
# in kbit/s.
_qos_port=5001
bulk() {
    local dir=$1 secs=$2 port=${3:-$((_qos_port++))} out rate
    out=$(mktemp)
    ip netns exec wan python3 "$SRC_DIR/tests/lib/qos_bulk.py" serve 203.0.113.1 "$port" "$dir" "$secs" >"$out" &
    local server=$!
    rate=$(ip netns exec lan python3 "$SRC_DIR/tests/lib/qos_bulk.py" connect 203.0.113.1 "$port" "$dir" "$secs")
    wait "$server"
    [[ $dir == up ]] && rate=$(<"$out")
    rm -f "$out"
    echo "${rate:-0}"
}

# median_rtt COUNT: the median round trip of COUNT pings from the LAN host to
# the WAN host, in milliseconds (9999 when none came back).
median_rtt() {
    ip netns exec lan busybox ping -c "$1" -i 0.2 -W 3 203.0.113.1 2>/dev/null |
        sed -n 's/.*time=\([0-9.]*\) ms/\1/p' | sort -n |
        awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : 9999 }'
}

# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 999) }'; }

# below A B: A < B (decimals).
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
