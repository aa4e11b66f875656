#!/usr/bin/env bash
# The PPPoE server's session accounting, driven as pppd drives it (no PPP
# in this kernel): the generated ip-up.sh and ip-down.sh run with pppd's
# bare environment for sessions whose peers have hostile names, many of
# them ending at once.  Each session is listed and unlisted by its own pid,
# each peer's totals add up exactly, no other peer's line changes, no name
# runs as a command, and a link planted in /tmp is never written through.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="modprobe insmod rmmod pppoe-server" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/pppserv.sh" || exit 1

nv_seed pppoeserver_enabled=1 pppoeserver_interface=br0 lan_ipaddr=192.168.1.1 \
    pppoeserver_sessionlimit=2 pppoeserver_clcount=64 pppoeserver_pool=192.168.1.100 \
    wan_proto=pppoe filter=on pppoeradius_enabled=0 "pppoeserver_chaps=u:p:0.0.0.0:on"
service pppoeserver start
up=/tmp/pppoeserver/ip-up.sh down=/tmp/pppoeserver/ip-down.sh
check "scripts written" test -x $up -a -x $down

# A link planted where the database goes, by someone who wants it written elsewhere.
echo "untouched" >/tmp/victim
ln -s /tmp/victim /tmp/pppoe_peer.db

# One session per hostile name, all up at the same time.
n=${#peer_names[@]}
for i in "${!peer_names[@]}"; do
    as_pppd $up $((1000 + i)) "${peer_names[$i]}" ppp$i 192.168.1.$((100 + i)) &
done
wait
check_eq "every session listed" "$n" "$(wc -l </tmp/pppoe_connected)"
for i in "${!peer_names[@]}"; do
    check "session of '${peer_names[$i]}' listed by field" \
        grep -qxF "$((1000 + i))"$'\t'"ppp$i"$'\t'"192.168.1.$((100 + i))"$'\t'"${peer_names[$i]}" /tmp/pppoe_connected
done
check_eq "the session's firewall openings" "$n" "$(iptables-save -t filter | grep -c -- '-A FORWARD -i ppp[0-9]* -j ACCEPT')"

# Peer "1" ends twenty sessions at once (its pids reused, as after
# restarts), every other peer one; the names "11" and ".*" must not
# collect "1"'s totals, nor it theirs.
for k in $(seq 1 20); do
    as_pppd $down 1000 1 ppp0 192.168.1.100 3 1000 20000 &
done
for i in $(seq 1 $((n - 1))); do
    as_pppd $down $((1000 + i)) "${peer_names[$i]}" ppp$i 192.168.1.$((100 + i)) $((i * 10)) $((i * 100)) $((i * 1000)) &
done
wait
check_eq "every session off the list" "" "$(cat /tmp/pppoe_connected)"
check_file_eq "the link planted in /tmp not written through" /tmp/victim "untouched"
check "the database a file of its own" test -f /tmp/pppoe_peer.db -a ! -L /tmp/pppoe_peer.db
check_eq "one line per peer" "$n" "$(wc -l </tmp/pppoe_peer.db)"
check "peer 1: twenty sessions added up" grep -qxF $'60\t\t20000\t\t400000\t\t1' /tmp/pppoe_peer.db
for i in $(seq 1 $((n - 1))); do
    check "peer '${peer_names[$i]}': its own totals" \
        grep -qxF "$((i * 10))"$'\t\t'"$((i * 100))"$'\t\t'"$((i * 1000))"$'\t\t'"${peer_names[$i]}" /tmp/pppoe_peer.db
done
check "no name ran as a command" test ! -e /tmp/canary
check_eq "the session's firewall openings removed" 0 "$(iptables-save -t filter | grep -c -- '-A FORWARD -i ppp[0-9]* -j ACCEPT')"

# A second session of "11" adds to its line; a session of "1" does not touch it.
as_pppd $down 2000 11 ppp1 192.168.1.101 5 5 5
check "a peer's next session adds to its line" grep -qxF $'15\t\t105\t\t1005\t\t11' /tmp/pppoe_peer.db
check_eq "and keeps one line" 1 "$(grep -c $'\t11$' /tmp/pppoe_peer.db)"

# The entries themselves, called by hand: exact counts, checked values.
check "addpppoetime sets a peer's totals" service addpppoetime main '.*' 7 8 9
check "addpppoetime: the line replaced" grep -qxF $'7\t\t8\t\t9\t\t.*' /tmp/pppoe_peer.db
check_eq "addpppoetime: no other line changed" "$n" "$(wc -l </tmp/pppoe_peer.db)"
check_not "addpppoetime: too few arguments" service addpppoetime main peer 1 2
check_not "addpppoeconnected: too few arguments" service addpppoeconnected main 1 ppp0
check_not "delpppoeconnected: no arguments" service delpppoeconnected main
check_not "addpppoeconnected: a name with a line end" service addpppoeconnected main 5 ppp5 192.168.1.5 $'a\n9\tppp9\t1.2.3.4\tb'
check_not "addpppoeconnected: not an address" service addpppoeconnected main 5 ppp5 'x y' peer
check_eq "refused sessions not listed" "" "$(cat /tmp/pppoe_connected)"
finish
