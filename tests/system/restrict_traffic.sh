#!/bin/bash
# Real traffic between LAN clients and a WAN host through the access
# restrictions: a deny rule cuts one client off (a connection it had open
# included: the restricted clients' packets meet lan2wan before established
# connections are accepted, so no conntrack flush is needed) while another
# client is unaffected; `filter del` restores access; a restricted rule
# blocks only the chosen service; `filtersync` after a clock change applies
# what is due.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="insmod rmmod modprobe vconfig wrtbwmon" sandbox_reexec "$@"

source "$SRC_DIR/tests/lib/firewall.sh"
source "$SRC_DIR/tests/lib/restrict.sh"
fw_topology_needs
fw_topology
lan_client lan2 192.168.1.60
ip netns exec wan busybox httpd -p 8081 -h /tmp/www
echo_server wan 203.0.113.1 7000
lan2_mac=$(ip -n lan2 -j link show l0 | jq -r '.[0].address')

# Rule 1 denies 192.168.1.50 on a day that is neither today nor yesterday:
# not in force after the build.
away=$(( ($(date +%w) + 3) % 7 ))
fw_seed_gateway 'filter_rule1=$STAT:1$NAME:deny$$' filter_ip_grp1=50 "filter_tod1=8:0 9:0 $away"
service firewall start >/dev/null 2>&1
check_not "out of its window the rule has no jump" jump_in_force 1
check "the client reaches the WAN" connects lan 192.168.1.50 203.0.113.1 80

mkdir -p /tmp/conn
open_connection lan 192.168.1.50 203.0.113.1 7000 /tmp/conn &
conn=$!
check "a connection is open" wait_for 10 test -e /tmp/conn/ready
check "filter add switches the rule on" /sbin/filter add 1
check "the jump is in lan2wan" jump_in_force 1
check_file_eq "and in the state file" /tmp/.rule "1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
touch /tmp/conn/go
wait "$conn" && rc=0 || rc=$?
check_eq "the open connection is cut" 1 "$rc"
check_not "new connections are refused" connects lan 192.168.1.50 203.0.113.1 80
check "another client is unaffected" connects lan2 192.168.1.60 203.0.113.1 80
check "filter del switches it off" /sbin/filter del 1
check "access is restored" connects lan 192.168.1.50 203.0.113.1 80

# Arguments that change nothing.
out=$(/sbin/filter add 2>&1) && rc=0 || rc=$?
check_eq "too few arguments fail" 255 "$rc"
check_eq "with the usage" "usage: filter [add|del] number" "$out"
for args in "add 0" "add 21" "foo 1" "add x"; do
    # shellcheck disable=SC2086
    check "filter $args ends quietly" /sbin/filter $args
done
check_not "and switched nothing on" jump_in_force 1
check_file_eq "nor touched the state" /tmp/.rule "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"

# Rule 2 restricts the other client, by MAC address, to everything but the
# web.
nv_seed 'filter_rule2=$STAT:2$$' "filter_mac_grp2=$lan2_mac" 'filter_port_grp2=http<&nbsp;>'
service firewall start >/dev/null 2>&1
check_not "the restricted client loses the web" connects lan2 192.168.1.60 203.0.113.1 80
check "but keeps other ports" connects lan2 192.168.1.60 203.0.113.1 8081
check "the first client keeps the web" connects lan 192.168.1.50 203.0.113.1 80
nv_seed filter_rule2=

# Rule 3 denies the first client from 12:00 to 13:00 every day.  The build
# runs at 03:00; the resync at 12:30 and at 20:00.
nv_seed 'filter_rule3=$STAT:1$$' filter_ip_grp3=50 'filter_tod3=12:0 13:0 0-6'
TZ=$(tz_at 3 0) service firewall start >/dev/null 2>&1
check_not "at 03:00 the rule is off" jump_in_force 3
TZ=$(tz_at 12 30) service filtersync main
check "at 12:30 the resync switches it on" jump_in_force 3
check_eq "and records it" 1 "$(nvram get tod3_enabled)"
check_not "the client is cut off" connects lan 192.168.1.50 203.0.113.1 80
check "the other is not" connects lan2 192.168.1.60 203.0.113.1 80
TZ=$(tz_at 12 40) service filtersync main
check "nothing is due ten minutes later" jump_in_force 3
TZ=$(tz_at 20 0) service filtersync main
check_not "at 20:00 it is off again" jump_in_force 3
check_eq "and the record is gone" "" "$(nvram get tod3_enabled)"
check "the client is back" connects lan 192.168.1.50 203.0.113.1 80
rm -f /tmp/.rule
TZ=$(tz_at 12 30) service filtersync main
check_not "without the state file (no build yet) the resync does nothing" jump_in_force 3

kill "$_t_echo" 2>/dev/null || true
finish
