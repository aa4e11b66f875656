#!/bin/bash
# A firewall build with 1,000 port forwards: the program's own time (every
# step but the load, with iptables-restore replaced by a program that only
# notes its call) against iptables-restore loading the same file, both
# measured in the same run inside the sandbox.  Also counts the restore
# processes of one build (1 when the kernel rejects no line).
#
# "Own time" is the CPU time of the service process itself (perf stat
# --no-inherit), set against the wall time iptables-restore takes: the
# programs a build runs (module loading, the fast-path switch, the traffic
# counter) are no-ops here but still cost a process each, which says
# nothing about the build, while the load's time is mostly spent in the
# kernel's commit.  The wall times of both are printed too; without perf
# only they are compared.
source "${SRC_DIR:-$(cd "$(dirname "$0")/.." && pwd)}/tests/lib/common.sh"
sandbox_reexec "$@"
set -euo pipefail

rounds=${BENCH_ROUNDS:-10}
ip link add eth0 type veth peer name w0
ip link add br0 type bridge
for i in eth0 w0 br0; do ip link set "$i" up; done

# Programs the build runs besides iptables-restore, as cheap as a program
# can be: the measurement is about the build, not about them.
mkdir -p /run/bench
for p in insmod rmmod modprobe vconfig wrtbwmon; do ln -sf /bin/true "/run/bench/$p"; done
cat >/run/bench/iptables-restore <<'SH'
#!/bin/sh
echo x >>/run/bench/restores
exec /bin/true
SH
chmod 755 /run/bench/iptables-restore
export PATH=/run/bench:$PATH

for kv in wk_mode=gateway wan_proto=static wan_ifname=eth0 wan_ipaddr=203.0.113.5 \
    wan_netmask=255.255.255.0 lan_ifname=br0 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 \
    sshd_port=22 http_wanport=8080 upnp_enable=0 sfe=0 ipv6_enable=0; do
    nvram set "$kv" >/dev/null
done
forwards=""
for i in $(seq 1 1000); do forwards+="f$i:on:tcp:$((10000 + i)):192.168.$((1 + i / 250)).$((i % 250 + 2)):$((20000 + i)) "; done
nvram set "forward_spec=${forwards% }" >/dev/null

now_us() { echo $(($(date +%s%N) / 1000)); }

# mean_us N CMD...: mean wall time of N runs, output discarded.
mean_us() {
    local n=$1 start end
    shift
    start=$(now_us)
    for _ in $(seq 1 "$n"); do "$@" >/dev/null 2>&1; done
    end=$(now_us)
    echo $(((end - start) / n))
}

: >/run/bench/restores
service firewall start >/dev/null 2>&1
restores=$(wc -l </run/bench/restores)
rules=$(grep -c '^-' /tmp/.ipt)
cp /tmp/.ipt /run/bench/rules

# cpu_us N CMD...: mean task-clock (µs) of N runs of CMD's own process.
cpu_us() {
    local n=$1 total=0 ms
    shift
    for _ in $(seq 1 "$n"); do
        ms=$(perf stat -x, --no-inherit -e task-clock "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ { print $1 }' | tail -n1)
        total=$(awk -v t="$total" -v m="$ms" 'BEGIN { print t + m * 1000 }')
    done
    awk -v t="$total" -v n="$n" 'BEGIN { printf "%d", t / n }'
}

build=$(mean_us "$rounds" service firewall start)
load=$(mean_us "$rounds" /usr/sbin/iptables-restore /run/bench/rules)
# The file is good: a real load succeeds.
/usr/sbin/iptables-restore /run/bench/rules
wall_ratio=$(awk -v a="$build" -v b="$load" 'BEGIN { printf "%.2f", a / b }')
if perf stat -e task-clock true >/dev/null 2>&1; then
    own=$(cpu_us "$rounds" service firewall start)
    cpu_load=$(cpu_us "$rounds" /usr/sbin/iptables-restore /run/bench/rules)
    ratio=$(awk -v a="$own" -v b="$load" 'BEGIN { printf "%.2f", a / b }')
    echo "firewall_build: $rules rules, build own time $own us, iptables-restore $load us, ratio $ratio (target <= 0.25); walls: build $build us, load $load us ($wall_ratio); load CPU $cpu_load us; restores per build: $restores (target 1)"
else
    echo "firewall_build: $rules rules, build $build us, iptables-restore $load us, wall ratio $wall_ratio (target <= 0.25 for the own time; perf not available); restores per build: $restores (target 1)"
fi
