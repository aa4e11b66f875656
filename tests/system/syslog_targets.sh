#!/bin/bash
# The system log daemon (Debian's busybox syslogd, less the platform's own
# options) started by `service syslog start`: a logger line reaches the RAM
# file and a remote listener in a namespace of its own; the persistent log on
# /jffs keeps two older generations; a remote target that is no host is left
# out.  klogd (host-wide kernel log) is a recording stub.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="klogd" sandbox_reexec "$@"

source "$SRC_DIR/tests/lib/restrict.sh"
command -v busybox >/dev/null || skip "busybox is not installed"
command -v python3 >/dev/null || skip "python3 is not installed"
ip netns add probe 2>/dev/null || skip "no network namespaces"
ip netns del probe
stock_syslogd

netns_pair - logsrv syslog0 syslog1
ip addr add 10.77.0.1/24 dev syslog0
ip -n logsrv addr add 10.77.0.2/24 dev syslog1
udp_listener logsrv 10.77.0.2 514 /tmp/remote.log
mkdir -p /var/log

nv_seed syslogd_enable=1 syslogd_rem_ip=10.77.0.2 klogd_enable=1
service syslog start
check_eq "the argument vector" "-t -Z -L -R 10.77.0.2" "$(tail -n 1 /tmp/syslogd.argv)"
check "syslogd runs" wait_for 5 pidof syslogd
check_contains "klogd is started" "klogd" "$(calls)"
logger -t probe "to the RAM log and the remote host"
check "the line reaches the RAM file" wait_for 5 grep -q "probe: to the RAM log and the remote host" /var/log/messages
check "and the remote listener" wait_for 5 grep -q "probe: to the RAM log and the remote host" /tmp/remote.log

# The persistent log: messages -> messages.old -> messages.old.old.
mkdir -p /jffs
mount -t tmpfs jffs /jffs
mkdir -p /jffs/log
echo older >/jffs/log/messages.old
echo newer >/jffs/log/messages
clear_calls
nv_seed syslogd_jffs2=1 syslogd_rem_ip= klogd_enable=0
service syslog start
check_eq "the persistent log's arguments" "-t -Z -b 5 -L -O /jffs/log/messages" "$(tail -n 1 /tmp/syslogd.argv)"
check_file_eq "the oldest generation" /jffs/log/messages.old.old "older"
check_file_eq "the previous one" /jffs/log/messages.old "newer"
logger -t probe "to flash"
check "the line reaches the persistent log" wait_for 5 grep -q "probe: to flash" /jffs/log/messages
check_not_contains "klogd_enable 0: no klogd" "klogd" "$(calls)"

# While the flash is written, and with a remote target that is no host.
nv_seed flash_active=1 "syslogd_rem_ip=-O/etc/passwd"
service syslog start
check_eq "flash busy: the RAM log, no remote" "-t -Z -L" "$(tail -n 1 /tmp/syslogd.argv)"
check "and the RAM log is used" wait_for 5 pidof syslogd
logger -t probe "back in RAM"
check "back in RAM" wait_for 5 grep -q "probe: back in RAM" /var/log/messages

service syslog stop
check_not "stop ends syslogd" pidof syslogd
nv_seed syslogd_enable=0
service syslog start
check_not "syslogd_enable 0 starts nothing" pidof syslogd
kill "$_t_udp" 2>/dev/null || true
finish
