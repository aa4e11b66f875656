#!/bin/bash
# What another local user puts in /tmp never runs as root, hangs a build or
# makes it fail: the firewall's scripts there run only when they are our own
# files, an emptied rc_firewall leaves no script behind, and the load's own
# files (rule file, messages) live under names nobody can plant.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="insmod rmmod modprobe vconfig wrtbwmon" sandbox_reexec "$@"

source "$SRC_DIR/tests/lib/firewall.sh"
command -v iptables-restore >/dev/null || skip "iptables-restore is not installed"
fw_links
fw_seed_gateway

# as_nobody CMD...: CMD as the unprivileged user a daemon runs under.
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
# plant PATH TEXT: a script of another user's at PATH that leaves a mark.
plant() {
    as_nobody sh -c "printf '#!/bin/sh\ntouch %s\n' '$2' >'$1' && chmod 755 '$1'"
}
loaded() { iptables-save | grep -q -- '-A INPUT -j DROP'; }

# The private directory made first by someone else is not the program's.
as_nobody mkdir -m 0777 /tmp/.service
service firewall start >/dev/null 2>&1
check "a planted private directory: the build loads" loaded
check_eq "a planted private directory is replaced" "0:700" "$(stat -c %u:%a /tmp/.service)"

# Scripts of another user: not run, moved aside.
plant /tmp/.rc_firewall /tmp/rc.planted.ran
plant /tmp/openvpncl_fw.sh /tmp/vpncl.planted.ran
plant /tmp/openvpnsrv_fw.sh /tmp/vpnsrv.planted.ran
nv_seed openvpncl_enable=1 openvpn_enable=1
service firewall start >/dev/null 2>&1
check_not "planted .rc_firewall is not run" test -e /tmp/rc.planted.ran
check_not "planted VPN client rules are not run" test -e /tmp/vpncl.planted.ran
check_not "planted VPN server rules are not run" test -e /tmp/vpnsrv.planted.ran
check_not "planted .rc_firewall is out of the way" test -e /tmp/.rc_firewall

# Our own scripts run.
printf '#!/bin/sh\ntouch /tmp/vpncl.ours.ran\n' >/tmp/openvpncl_fw.sh
chmod 700 /tmp/openvpncl_fw.sh
nv_seed "rc_firewall=touch /tmp/rc.ours.ran"
service firewall start >/dev/null 2>&1
check "our VPN client rules run" test -e /tmp/vpncl.ours.ran
check "rc_firewall runs" test -e /tmp/rc.ours.ran

# Once rc_firewall is emptied, its old script does not run again.
rm -f /tmp/rc.ours.ran
nv_seed rc_firewall=
service firewall start >/dev/null 2>&1
check_not "an emptied rc_firewall does not run" test -e /tmp/rc.ours.ran
check_not "its script is removed" test -e /tmp/.rc_firewall

# Links and FIFOs at the names the load used to take (/tmp/.ipt.<pid> and
# its message file) for the next process ids: the build neither fails nor
# hangs, and nothing is written through the links.  One process plants them
# all, so that it does not use up the ids it plants for.
# plant_for_next_pids KIND: "link" or "fifo".
plant_for_next_pids() {
    as_nobody python3 - "$1" <<'PY'
import os, sys
last = int(open("/proc/sys/kernel/ns_last_pid").read())
for pid in range(last + 1, last + 300):
    base = "/tmp/.ipt.%d" % pid
    if sys.argv[1] == "link":
        os.symlink("/tmp/victim", base)
        os.symlink("/tmp/victim", base + ".err")
    else:
        os.mkfifo(base + ".err")
PY
}
printf 'keep\n' >/tmp/victim
plant_for_next_pids link
iptables -F
timeout 20 service firewall start >/dev/null 2>&1
check_eq "planted links: the build finishes" 0 "$?"
check "planted links: the rule set loads" loaded
check_eq "planted links: nothing written through them" keep "$(cat /tmp/victim)"
rm -f /tmp/.ipt.*
plant_for_next_pids fifo
iptables -F
timeout 20 service firewall start >/dev/null 2>&1
check_eq "planted FIFOs: the build does not hang" 0 "$?"
check "planted FIFOs: the rule set loads" loaded
check_eq "the rule file is ours" "0:600" "$(stat -c %u:%a /tmp/.ipt)"

finish
