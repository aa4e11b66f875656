#!/bin/bash
# `service qos start` with 20 clients (8 by MAC, 8 by address, 4 interfaces)
# and the full service list, IPv6 on: the program's own time against the tc
# batches and mangle restores it runs, both measured in the same run inside
# the sandbox, and the number of processes one start runs.
#
# tc, iptables-restore, ip6tables-restore and the table dumps run for real;
# each goes through a wrapper that adds its wall time to a tally, so the
# program's own time is the start's wall time less the tally (the wrappers'
# own cost counts against the peers).  Module loading is a no-op here, but
# each module not yet loaded still costs the start a process.
source "${SRC_DIR:-$(cd "$(dirname "$0")/.." && pwd)}/tests/lib/common.sh"
sandbox_reexec "$@"
set -euo pipefail

rounds=${BENCH_ROUNDS:-10}
detail=${1:-}  # --detail: the time of each peer, and every process one start runs
ip link add eth0 type veth peer name w0
ip link add br0 type bridge
for i in eth0 w0 br0; do ip link set "$i" up; done
ip addr add 203.0.113.5/24 dev eth0

# /sbin comes first on the program's own PATH (the sandbox's stub directory).
mkdir -p /run/bench
for p in insmod rmmod modprobe; do ln -sf /bin/true "/sbin/$p"; done

services="http tcp 80 10 | https tcp 443 10 | dns both 53 100 | ssh tcp 22 20 | telnet tcp 23 20"
services+=" | ftp tcp 20:21 40 | smtp tcp 25 30 | submission tcp 587 30 | pop3 tcp 110 30"
services+=" | pop3s tcp 995 30 | imap tcp 143 30 | imaps tcp 993 30 | ntp udp 123 100"
services+=" | sip both 5060:5061 100 | rtsp both 554 20 | rdp tcp 3389 20 | vnc tcp 5900:5901 20"
services+=" | openvpn both 1194 10 | wireguard udp 51820 10 | isakmp udp 500 10"
services+=" | ipsec-nat-t udp 4500 10 | pptp tcp 1723 10 | l2tp udp 1701 10 | xmpp tcp 5222 20"
services+=" | irc tcp 6667 30 | nntp tcp 119 40 | steam both 27015:27030 20 | xbox-live both 3074 20"
services+=" | playstation both 3478:3480 20 | teamspeak udp 9987 100 | mumble both 64738 100"
services+=" | minecraft tcp 25565 20 | mysql tcp 3306 30 | ldap both 389 30 | snmp udp 161:162 30"
services+=" | tftp udp 69 30 | syslog udp 514 30 | bgp tcp 179 10 | h323 tcp 1720 20 | mms both 1755 20"
services+=" | bittorrent p2p 0:0 40 | edonkey p2p 0:0 40 | skypetoskype l7 0:0 100 |"
macs="" ips="" devs=""
for i in $(seq 1 8); do
    macs+="00:11:22:33:44:0$i $((i * 100)) $((i * 200)) user 0 20 | "
    ips+="192.168.1.$((10 + i)) $((i * 50)) $((i * 300)) 0 10 | "
done
for i in 1 2 3 4; do devs+="eth$i 0 0 0 30 none | "; done
for kv in wk_mode=gateway wan_proto=static wan_ifname=eth0 wan_ipaddr=203.0.113.5 \
    wan_netmask=255.255.255.0 lan_ifname=br0 lan_ipaddr=192.168.1.1 ipv6_enable=1 sfe=0 \
    wshaper_enable=1 wshaper_dev=WAN wshaper_uplink=20000 wshaper_downlink=100000 qos_type=0 \
    svqos_aqd=sfq "svqos_pkts=ICMP | ACK |" "svqos_svcs=$services" "svqos_macs=$macs" \
    "svqos_ips=$ips" "svqos_devs=$devs"; do
    nvram set "$kv" >/dev/null
done

service qos start >/dev/null 2>&1
[[ $(nvram get qos_done) == 1 ]] || { echo "qos_start: the start did not complete"; exit 1; }
tc_lines=$(tc class show dev eth0 | wc -l)
rules=$(iptables-save -t mangle | grep -c '^-A')
processes=
if command -v strace >/dev/null; then
    processes=$(strace -f -qq -e trace=execve -e signal=none service qos start 2>&1 >/dev/null |
        grep 'execve(' | grep -vc '= -1 ' || true)
    processes=$((processes - 1))
fi

# From here on the peers run through wrappers that time them.
for p in tc iptables-restore ip6tables-restore iptables-save ip6tables-save; do
    real=/usr/sbin/$p
    cat >"/sbin/$p" <<SH
#!/bin/bash
s=\${EPOCHREALTIME/[.,]/}
"$real" "\$@"
rc=\$?
echo "$p \$((\${EPOCHREALTIME/[.,]/} - s))" >>/run/bench/peers
exit \$rc
SH
    chmod 755 "/sbin/$p"
done
hash -r
: >/run/bench/peers
start=${EPOCHREALTIME/[.,]/}
for _ in $(seq 1 "$rounds"); do service qos start >/dev/null 2>&1; done
total=$(((${EPOCHREALTIME/[.,]/} - start) / rounds))
peers=$(awk -v n="$rounds" '{ t += $2 } END { printf "%d", t / n }' /run/bench/peers)
calls=$(awk -v n="$rounds" 'END { printf "%d", NR / n }' /run/bench/peers)
own=$((total - peers))
echo "qos_start: 20 clients, $rules mangle rules, $tc_lines classes on the WAN; start $total us," \
    "tc and restores $peers us in $calls calls, own $own us (ratio $(awk -v a="$own" -v b="$peers" \
    'BEGIN { printf "%.2f", a / b }')); processes per start: ${processes:-unknown (no strace)}"
if [[ $detail == --detail ]]; then
    awk -v n="$rounds" '{ t[$1] += $2; c[$1]++ } END { for (p in t) printf "  %s: %d calls, %d us\n", p, c[p] / n, t[p] / n }' /run/bench/peers
    strace -f -qq -e trace=execve -e signal=none service qos start 2>&1 >/dev/null | grep 'execve(' | grep -v '= -1 ' | sed 's/.*execve("\([^"]*\)", \[\([^]]*\)\].*/\1 \2/' | cut -c1-120
fi
