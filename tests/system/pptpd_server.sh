#!/usr/bin/env bash
# The PPTP server: Debian's pptpd runs on the generated pptpd.conf (it
# listens, and starts the broadcast relay on the bridge), options.pptpd
# passes stock pppd's parser (the platform pppd's own lines left out), the
# usage database comes from /jffs and goes back there; the connection
# scripts, run as pppd runs them, account each peer in one line of its own
# whatever its name, and run nothing a name says.  Module loads are
# recorded, not done.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="modprobe insmod rmmod" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/ppp.sh" || exit 1
source "$SRC_DIR/tests/lib/pppserv.sh" || exit 1

[[ -x /usr/sbin/pptpd ]] || skip "pptpd is not installed"
ppp_peers_ready
netns_pair - lan br0 c0 || skip "no veth support"
ip addr add 192.168.1.1/24 dev br0
ip -n lan addr add 192.168.1.50/24 dev c0
jffs_mount
mkdir -p /jffs/etc/pptpd
echo "saved 10 20 30" >/jffs/etc/pptpd/pptp_peer.db
echo "untouched" >/tmp/victim
ln -s /tmp/victim /tmp/pptp_connected

nv_seed pptpd_enable=1 lan_ifname=br0 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 \
    pptpd_conn=6 pptpd_lip=192.168.1.1 pptpd_rip=192.168.1.20-25 pptpd_bcrelay=1 \
    pptpd_mtu=1436 pptpd_mru=1436 dnsmasq_enable=1 wan_wins= pptpd_forcemppe=1 \
    'pptpd_auth=alice * secret *' 'pptpd_ipdown_script=echo "$1" >>/tmp/user_script'
service pptpd start
check "pptpd running" wait_for 5 pidof pptpd
check "pptpd listens on its port" wait_for 5 in_ns lan bash -c 'exec 3<>/dev/tcp/192.168.1.1/1723'
check "broadcast relay on the bridge" wait_for 5 pidof bcrelay
check "gre and pptp loaded" grep -qx "modprobe pptp" /run/sandbox/calls.log
check "usage database restored" grep -qx "saved 10 20 30" /tmp/pptp_peer.db
check "a planted link in /tmp replaced" test -f /tmp/pptp_connected -a ! -L /tmp/pptp_connected
check_eq "file modes" "744 600 744 744" \
    "$(stat -c %a /tmp/pptpd /tmp/pptpd/chap-secrets /tmp/pptpd/ip-up /tmp/pptpd/ip-down | xargs)"
check_file_eq "secrets as given" /tmp/pptpd/chap-secrets $'alice * secret *\n'
check_not_contains "no debug unless asked" $'\ndebug\n' "$(cat /tmp/pptpd/options.pptpd)"

cp /tmp/pptpd/chap-secrets /etc/ppp/chap-secrets
parsed=$(pppd_parse /tmp/pptpd/options.pptpd pty true)
check_eq "pppd parses options.pptpd" 0 "$(pppd_parse /tmp/pptpd/options.pptpd pty true >/dev/null; echo $?)" ||
    printf '# %s\n' "$parsed"
check_contains "pppd reads the LAN's DNS server" "ms-dns 192.168.1.1" "$parsed"
check_contains "pppd reads the MTU" "mtu 1436" "$parsed"

# Connections, as pppd runs the scripts: a peer twice, hostile names once.
up=/tmp/pptpd/ip-up down=/tmp/pptpd/ip-down
session() {  # PID PEER IFNAME SECONDS BYTES_SENT BYTES_RCVD
    as_pppd $up "$1" "$2" "$3" 192.168.1.20 &&
        as_pppd $down "$1" "$2" "$3" 192.168.1.20 "$4" "$5" "$6"
}
as_pppd $up 500 'ann lee' ppp0 192.168.1.20
check "connected list: the session" grep -qxF "500 ppp0 192.168.1.20 192.168.1.20 ann lee" /tmp/pptp_connected
rules=$(iptables-save)
check_contains "ip-up: the connection opened" "-A FORWARD -i ppp0 -j ACCEPT" "$rules"
check_contains "ip-up: Wake-on-LAN to the LAN broadcast" \
    "-A PREROUTING -i ppp0 -p udp -m udp --sport 9 -j DNAT --to-destination 192.168.1.255" "$rules"
as_pppd $down 500 'ann lee' ppp0 192.168.1.20 100 10240 20480
check_eq "ip-down: the session off the list" "" "$(cat /tmp/pptp_connected)"
check "ip-down: the connection closed" test -z "$(iptables-save | grep -F ppp0)"
check_eq "the user's script ran in both" $'ppp0\nppp0' "$(cat /tmp/user_script)"
session 501 'ann lee' ppp1 50 1024 1024
check_eq "a peer connecting twice: one line, added up" "ann lee 150 11 21" "$(grep '^ann lee ' /tmp/pptp_peer.db)"
for i in "${!peer_names[@]}"; do session $((600 + i)) "${peer_names[$i]}" ppp$i 1 2048 4096; done
session 700 1 ppp0 1 2048 4096
# Every peer in one line of its own: "1" twice, "ann lee" three times.
want=$(for name in "${peer_names[@]}"; do
    case $name in 1) echo "1 2 4 8" ;; 'ann lee') echo "ann lee 151 13 25" ;; *) echo "$name 1 2 4" ;; esac
done; echo "saved 10 20 30")
check_eq "one line per peer, each its own totals" "$(sort <<<"$want")" "$(sort /tmp/pptp_peer.db)"
check "no name ran as a command" test ! -e /tmp/canary
check_file_eq "the link planted in /tmp not written through" /tmp/victim "untouched"

# pptpd main: restart starts a new server; no verb is an error.
old=$(pidof pptpd)
check "main restart" service pptpd main restart
check "main restart: a new server" wait_for 5 bash -c "p=\$(pidof pptpd) && [ \"\$p\" != '$old' ]"
out=$(service pptpd main 2>&1)
check_eq "main without a verb: exit 22" 22 "$(service pptpd main >/dev/null 2>&1; echo $?)"
check_contains "main without a verb: usage" "usage: poptop [start|stop|restart]" "$out"

service pptpd stop
check "stop: pptpd and the relay gone" wait_for 5 no_process pptpd bcrelay
check "stop: usage database saved on /jffs" grep -qx "ann lee 151 13 25" /jffs/etc/pptpd/pptp_peer.db
check "stop: connected list removed" test ! -e /tmp/pptp_connected

# Disabled: nothing starts; empty secrets still a private, empty file.
nv_seed pptpd_enable=0
service pptpd start
check "disabled: no server" test -z "$(pidof pptpd)"
nv_seed pptpd_enable= pptpd_auth=
service pptpd start
check "enable unset: the server starts" wait_for 5 pidof pptpd
check_eq "empty secrets: empty and private" "0 600" "$(stat -c '%s %a' /tmp/pptpd/chap-secrets)"
service pptpd stop
finish
