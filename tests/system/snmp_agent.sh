#!/bin/bash
# The SNMP agent end to end: `service snmp start` writes /tmp/snmpd.conf
# (private to root) and starts Debian's snmpd on it; a client in a LAN
# namespace reads sysLocation, sysContact and sysName as configured.  A
# second start while it runs rewrites the file and only makes it reload.  A
# value with a line end adds no directive (an "extend" would run a command
# for whoever asks).  The administrator's /jffs/etc/snmpd.conf is what the
# agent is started on, and is never written.  Off stops it.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
sandbox_reexec "$@"

PATH=$PATH:/usr/sbin:/usr/bin
command -v snmpd >/dev/null || skip "snmpd is not installed"
command -v snmpget >/dev/null && command -v snmpwalk >/dev/null || skip "snmp (the client) is not installed"
# The router has no stock configuration of the agent; this machine's would
# confine it to loopback.
rm -f /etc/snmp/snmpd.conf

netns_pair - client lan0 lan1 || skip "no veth support"
ip addr add 10.30.0.1/24 dev lan0
ip -n client addr add 10.30.0.2/24 dev lan1

# get OID: the value the agent answers the LAN client, quotes removed.
get() {
    in_ns client snmpget -v2c -c public -r 0 -t 1 -Oqv 10.30.0.1 "$1" 2>/dev/null | tr -d '"'
}
answers() { [[ $(get "$1") == "$2" ]]; }
LOCATION=.1.3.6.1.2.1.1.6.0 CONTACT=.1.3.6.1.2.1.1.4.0 NAME=.1.3.6.1.2.1.1.5.0

nv_seed snmpd_enable=1 "snmpd_syslocation=Attic, shelf 2" snmpd_syscontact=ops@example.net \
    snmpd_sysname=gw snmpd_rocommunity=public snmpd_rwcommunity=s3cret
service snmp start >/tmp/start.log 2>&1
check "the agent answers the LAN" wait_for 10 answers "$LOCATION" "Attic, shelf 2"
check_eq "sysContact" "ops@example.net" "$(get $CONTACT)"
check_eq "sysName" "gw" "$(get $NAME)"
check_eq "the file holds the write community: root's alone" 600 "$(stat -c %a /tmp/snmpd.conf)"
check_eq "started on the file written" "snmpd -c /tmp/snmpd.conf" \
    "$(tr '\0' ' ' </proc/"$(pidof snmpd)"/cmdline | sed 's/ $//')"

pid=$(pidof snmpd)
nv_seed "snmpd_syslocation=Cellar"
service snmp start >>/tmp/start.log 2>&1
check "a second start: the agent reads the new file" wait_for 10 answers "$LOCATION" "Cellar"
check_eq "and is the same process" "$pid" "$(pidof snmpd)"

# A line end in a value: no directive of its own.
nv_seed $'snmpd_syslocation=Roof\nextend evil /bin/touch /tmp/pwned' \
    $'snmpd_syscontact=ops@example.net\nrocommunity open'
service snmp start >>/tmp/start.log 2>&1
check "hostile values: the agent still answers" wait_for 10 answers "$NAME" "gw"
check_not "hostile values: no directive added" grep -qE '^(extend|rocommunity open)' /tmp/snmpd.conf
in_ns client snmpwalk -v2c -c public -r 0 -t 1 10.30.0.1 .1.3.6.1.4.1.8072.1.3 >/tmp/walk.txt 2>&1
check_not "hostile values: nothing runs on a query" test -e /tmp/pwned
check_not "hostile values: no community added" \
    in_ns client snmpget -v2c -c open -r 0 -t 1 10.30.0.1 $NAME

# The administrator's own file.
service snmp stop >/dev/null 2>&1
check "stop: the agent is gone" wait_for 5 bash -c '! pidof snmpd'
mkdir -p /jffs/etc
printf 'syslocation From jffs\nrocommunity public\n' >/jffs/etc/snmpd.conf
cp /jffs/etc/snmpd.conf /tmp/jffs.before
service snmp start >>/tmp/start.log 2>&1
check "an override: the agent runs on it" wait_for 10 answers "$LOCATION" "From jffs"
check "an override: never written" cmp /jffs/etc/snmpd.conf /tmp/jffs.before
check "an override: our file still goes to /tmp" grep -qx "sysname gw" /tmp/snmpd.conf

nv_seed snmpd_enable=0
service snmp start >>/tmp/start.log 2>&1
check "off: the agent is stopped" wait_for 5 bash -c '! pidof snmpd'

finish
