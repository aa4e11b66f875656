#!/bin/bash
# Boot to the first LAN lease: the router's own boot on an empty store
# (post_sysinit, init_start) until a client on the LAN holds a lease, against
# a minimal hand-written script that builds the same bridge, starts dnsmasq
# and obtains the same lease.  Both inside the sandbox, alternating, in the
# same run.
source "${SRC_DIR:-$(cd "$(dirname "$0")/.." && pwd)}/tests/lib/common.sh"
sandbox_reexec "$@"
set -uo pipefail

rounds=${BENCH_ROUNDS:-5}
work=/tmp/labbench
mkdir -p "$work"
cat >"$work/client.script" <<'EOF'
#!/bin/sh
case "$1" in
  bound | renew) ip addr add "$ip/${mask:-24}" dev "$interface"; touch /tmp/labbench/leased ;;
esac
exit 0
EOF
chmod +x "$work/client.script"

ip netns add client
ip link add ixp1 type veth peer name eth0 netns client
ip link add ixp0 type veth peer name wan0   # the WAN port, unplugged at the far end
ip netns exec client ip link set lo up
ip netns exec client ip link set eth0 up

now() { date +%s%N; }
lease() {
    rm -f "$work/leased"
    ip netns exec client ip -4 addr flush dev eth0
    ip netns exec client busybox udhcpc -i eth0 -n -q -t 20 -T 1 -s "$work/client.script" >/dev/null 2>&1
    [[ -e $work/leased ]]
}

router_boot() {
    rm -rf /tmp/.nvram /jffs/nvram /tmp/dnsmasq.leases
    local t0; t0=$(now)
    service post_sysinit start >/dev/null 2>&1
    service init_start start >/dev/null 2>&1
    lease || { echo "lab_boot: the router's client got no lease" >&2; return 1; }
    echo $(( ($(now) - t0) / 1000 ))
    service init_stop start >/dev/null 2>&1
    pkill -x dnsmasq; pkill -x udhcpc
    while pgrep -x dnsmasq >/dev/null; do sleep 0.05; done
}

hand_boot() {
    local t0; t0=$(now)
    ip link add br0 type bridge
    ip link set ixp1 master br0
    ip addr add 192.168.1.1/24 dev br0
    ip link set ixp1 up
    ip link set br0 up
    dnsmasq --conf-file=/dev/null --interface=br0 --bind-interfaces \
        --dhcp-range=192.168.1.100,192.168.1.149,255.255.255.0,1h \
        --dhcp-leasefile="$work/hand.leases" --pid-file="$work/hand.pid"
    lease || { echo "lab_boot: the hand-written script's client got no lease" >&2; return 1; }
    echo $(( ($(now) - t0) / 1000 ))
    kill "$(cat "$work/hand.pid")"
    ip link del br0
    rm -f "$work/hand.leases"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

router=() hand=()
for ((i = 0; i < rounds; i++)); do
    r=$(router_boot) || exit 1
    h=$(hand_boot) || exit 1
    router+=("$r") hand+=("$h")
done
r=$(printf '%s\n' "${router[@]}" | median)
h=$(printf '%s\n' "${hand[@]}" | median)
ratio=$(awk -v a="$r" -v b="$h" 'BEGIN { printf "%.2f", a / b }')
echo "lab_boot: boot to LAN lease $((r / 1000)) ms, hand-written script $((h / 1000)) ms, ratio $ratio (target <= 1.5)"
