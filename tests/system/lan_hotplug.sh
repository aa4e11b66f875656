#!/bin/bash
# service hotplug_net start with the kernel's event environment: queue
# spreading against the namespace's own /sys/class/net/*/queues, for the
# machine's online processors and for one, and for a non-contiguous set laid
# over /sys/devices/system/cpu; four-address stations ("wlan0.sta1" veths)
# joining and leaving the radio's bridge with its "bridgesif" settings.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
source "$SRC_DIR/tests/lib/lanswitch.sh"
sandbox_reexec "$@"

need_bridge_tools

event() { env INTERFACE="$1" ACTION="$2" service hotplug_net start; }
# The queue attributes of an interface, "rx-0=1 rx-1=2 ...", masks as numbers.
queues() {
    local q v out=()
    for q in $(seq 0 7); do
        v=$(<"/sys/class/net/$1/queues/$2-$q/$3")
        [[ $3 == *cpus ]] && v=$((16#${v//,/}))
        out+=("$2-$q=$v")
    done
    echo "${out[*]}"
}
# What queue k should get with the online processors given as a kernel list.
expected() {
    local k out=() cpus=" $(echo "$1" | tr ',' '\n' | while IFS=- read -r a b; do seq "$a" "${b:-$a}"; done | tr '\n' ' ')"
    for k in $(seq 0 7); do
        if [[ $cpus == *" $k "* ]]; then out+=("$2-$k=$((1 << k))"); else out+=("$2-$k=0"); fi
    done
    echo "${out[*]}"
}

online=$(</sys/devices/system/cpu/online)
ip link add eth5 numrxqueues 8 numtxqueues 8 type veth peer name eth5-p
check "add event" event eth5 add
if [[ $online == 0 ]]; then
    skip_check "queues spread" "this machine has one processor"
else
    check_eq "receive queues spread over the processors" "$(expected "$online" rx)" "$(queues eth5 rx rps_cpus)"
    check_eq "transmit queues spread over the processors" "$(expected "$online" tx)" "$(queues eth5 tx xps_cpus)"
    check_eq "256 flows per receive queue" "$(for q in $(seq 0 7); do printf 'rx-%d=256 ' "$q"; done | sed 's/ $//')" \
        "$(queues eth5 rx rps_flow_cnt)"
fi
check "an interface gone before its event is no error" event gone0 add
check "an event without ACTION does nothing" env INTERFACE=eth5 service hotplug_net start

# One processor, then processors 0 and 2, laid over the kernel's list.
mock_dir /sys/devices/system/cpu
echo 0 >/sys/devices/system/cpu/online
ip link add eth6 numrxqueues 8 numtxqueues 8 type veth peer name eth6-p
check "add event on one processor" event eth6 add
check_eq "one processor: no queue touched" "rx-0=0 rx-1=0 rx-2=0 rx-3=0 rx-4=0 rx-5=0 rx-6=0 rx-7=0" "$(queues eth6 rx rps_cpus)"
check_eq "one processor: flow counts untouched" "$(for q in $(seq 0 7); do printf 'rx-%d=0 ' "$q"; done | sed 's/ $//')" \
    "$(queues eth6 rx rps_flow_cnt)"
echo 0,2 >/sys/devices/system/cpu/online
check "add event on processors 0 and 2" event eth6 add
check_eq "only online processors named" "rx-0=1 rx-1=0 rx-2=4 rx-3=0 rx-4=0 rx-5=0 rx-6=0 rx-7=0" "$(queues eth6 rx rps_cpus)"
umount /sys/devices/system/cpu

# Stations of wlan0, a port of br1.
ip link add br1 type bridge
for i in wlan0 wlan0.sta1 wlan0.sta2 wlan0.1; do ip link add "$i" type veth peer name "${i//./-}-p"; done
ip link set wlan0 master br1
nv_seed wlan0_bridged=1 bridgesif="br1>wlan0>32>1>1>100 br1>wlan0.1"
link() { ip -j link show dev "$1" | jq -r ".[0] | \"\(.master) \(.flags | index(\"UP\") != null)\""; }
port() { bridge -j -d link show dev "$1" | jq -r '.[0] | "\(.priority) \(.cost) \(.hairpin)"'; }

check "station added" event wlan0.sta1 add
check_eq "station up in the radio's bridge" "br1 true" "$(link wlan0.sta1)"
check_eq "with the radio's port settings" "32 100 true" "$(port wlan0.sta1)"
check "station removed" event wlan0.sta1 remove
check_eq "station down and out of the bridge" "null false" "$(link wlan0.sta1)"

check "an interface of the radio that is no station" event wlan0.1 add
check_eq "is not put into a bridge" "null false" "$(link wlan0.1)"

nv_seed wlan0_bridged=0
check "station of an unbridged radio" event wlan0.sta2 add
check_eq "only brought up" "null true" "$(link wlan0.sta2)"

finish
