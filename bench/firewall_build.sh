#!/bin/bash
# `service firewall start` with 100, 1,000 and 5,000 port forwards, on the
# legacy and the nft backend of iptables-restore: the whole start's wall
# time against iptables-restore loading the same file alone, both real and
# interleaved in the same run inside the sandbox (target: at most 1.25).
# The start also loads the IPv6 filter (with IPv6 off its minimal one, in an
# ip6tables-restore of its own): a second figure holds the start against
# both restores, the IPv6 one timed apart.  Also the processes one start
# runs (target: 2, the restores).
#
# The start runs what it runs on its own PATH, whose first directory in the
# sandbox is /sbin: the backend is chosen there, as iptables-restore and
# ip6tables-restore.  IPv6 is off; nothing else the start would run is
# installed.
#
#   bench/firewall_build.sh [SIZES] [BACKENDS]   (defaults "100 1000 5000" "legacy nft")
: "${SRC_DIR:=$(cd "$(dirname "$0")/.." && pwd)}"
: "${BUILD_DIR:=$SRC_DIR/build}"
export SRC_DIR BUILD_DIR
source "$SRC_DIR/tests/lib/common.sh"
source "$SRC_DIR/bench/lib.sh"
build_nvram_bench
sandbox_reexec "$@"
set -euo pipefail

sizes=${1:-100 1000 5000}
backends=${2:-legacy nft}
rounds=${BENCH_ROUNDS:-7}

ip link add eth0 type veth peer name w0
ip link add br0 type bridge
for i in eth0 w0 br0; do ip link set "$i" up; done
ip addr add 203.0.113.5/24 dev eth0
ip addr add 192.168.1.1/24 dev br0

seed() {
    local n=$1 i forwards=""
    for ((i = 1; i <= n; i++)); do
        forwards+="f$i:on:tcp:$((10000 + i)):192.168.1.$((i % 250 + 2)):$((20000 + i)) "
    done
    {
        printf '%s\n' wk_mode=gateway wan_proto=static wan_ifname=eth0 wan_ipaddr=203.0.113.5 \
            wan_netmask=255.255.255.0 lan_ifname=br0 lan_ipaddr=192.168.1.1 \
            lan_netmask=255.255.255.0 sshd_port=22 http_wanport=8080 upnp_enable=0 sfe=0 \
            ipv6_enable=0
        echo "forward_spec=${forwards% }"
    } >/run/bench.seed
    "$BUILD_DIR/bench/nvram_bench" load /run/bench.seed
}

for backend in $backends; do
    restore=/usr/sbin/iptables-$backend-restore
    [[ -x $restore ]] || { echo "firewall_build: no $restore, $backend skipped"; continue; }
    ln -sfn "$restore" /sbin/iptables-restore
    ln -sfn "/usr/sbin/ip6tables-$backend-restore" /sbin/ip6tables-restore
    hash -r
    for n in $sizes; do
        seed "$n"
        service firewall start >/dev/null 2>&1
        cp /tmp/.ipt /run/bench.rules
        rules=$(grep -c '^-' /run/bench.rules)
        # The file loads as it stands: the figure is one restore's.
        iptables-restore /run/bench.rules ||
            { echo "firewall_build: $backend, $n forwards: the rule file does not load"; exit 1; }
        runs=$((n >= 5000 ? 2 : n >= 1000 ? 4 : 10))
        "ip6tables-$backend-save" >/run/bench.rules6
        processes=$(processes_of service firewall start)
        read -r a b r < <(spawntime "$rounds" "$runs" service firewall start -- iptables-restore /run/bench.rules)
        c=$(spawntime "$rounds" "$runs" ip6tables-restore /run/bench.rules6)
        printf 'firewall start, %s, %s forwards (%s rules), processes per start: %s (target 2): %s us against %s us, ratio %.2f (target <= 1.25); against both restores (+%s us): %.2f\n' \
            "$backend" "$n" "$rules" "$processes" "$a" "$b" "$r" "$c" "$(awk -v a="$a" -v b="$b" -v c="$c" 'BEGIN { print a / (b + c) }')"
    done
done
