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
