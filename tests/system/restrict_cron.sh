#!/bin/bash
# The scheduler's job files under Debian's real cron (its job directory in
# place of the platform's /tmp/cron.d): a restriction's window that begins
# in the coming minute is switched on by its "filter add" line; a job with a
# bad field is left out and logged without making cron refuse the others;
# the user's job directories are copied only when nobody else could have
# written them; a disabled job is removed; with cron_enable 0 the running
# scheduler is left alone.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="insmod rmmod modprobe vconfig wrtbwmon" sandbox_reexec "$@"

source "$SRC_DIR/tests/lib/firewall.sh"
source "$SRC_DIR/tests/lib/restrict.sh"
command -v cron >/dev/null || skip "cron is not installed"
command -v iptables-restore >/dev/null || skip "iptables-restore is not installed"
fw_links
ip addr add 203.0.113.5/24 dev eth0
ip addr add 192.168.1.1/24 dev br0
syslog_start

# Debian's cron reads /etc/cron.d: it becomes the router's job directory;
# the machine's own jobs stay out of the sandbox's scheduler.
mkdir -m 0700 /tmp/cron.d
mount --bind /tmp/cron.d /etc/cron.d
: >/etc/crontab

# User jobs: a directory of ours, and one anyone could have written.
mkdir -m 0755 /tmp/mycron.d /mmc /mmc/mycron.d
echo '0 3 * * * root /bin/true' >/tmp/mycron.d/nightly
chmod 0777 /mmc/mycron.d
echo '* * * * * root /bin/touch /tmp/planted' >/mmc/mycron.d/planted

# A window from the coming minute (at least 5 s away) for two minutes.
now=$(date +%s)
start=$(( (now / 60 + 1) * 60 ))
((start - now < 5)) && start=$((start + 60))
end=$((start + 120))
tod="$(date -d @$start +%-H:%-M) $(date -d @$end +%-H:%-M) $(date -d @$start +%w)"
fw_seed_gateway cron_enable=1 reconnect_enable=1 'reconnect_minutes=5 * * * * root /bin/touch /tmp/evil #' \
    reconnect_hours=4 'cron_jobs=*/5 * * * * root /bin/true' \
    'filter_rule1=$STAT:1$$' filter_ip_grp1=50 "filter_tod1=$tod"
service cron start
check "cron runs" wait_for 5 pidof cron
service firewall start >/dev/null 2>&1
check_not "before its window the rule is off" jump_in_force 1
check_file_eq "the schedule reaches the scheduler" /tmp/cron.d/access_restrictions \
    "$(cat /tmp/crontab)
* * * * * root /sbin/service filtersync main
"
check "the system's job" test -f /tmp/cron.d/check_ps
check "the user's job" test -f /tmp/cron.d/cron_jobs
check "the user's job directory is copied" test -f /tmp/cron.d/nightly
check_not "a directory anyone can write is not" test -e /tmp/cron.d/planted
check_not "a job with a bad field is left out" test -e /tmp/cron.d/pppoe_reconnect
syslog_new cron
check_contains "and logged" 'pppoe_reconnect left out: reconnect_minutes' "$logged"

# The real minute passes: cron runs "filter add 1".
check "the window's start switches the rule on" wait_for 75 jump_in_force 1
cp /tmp/messages /tmp/msgcopy; ls -la /etc/cron.d/ >> /tmp/msgcopy; cat /tmp/cron.d/access_restrictions >> /tmp/msgcopy; date >> /tmp/msgcopy
check "through the filter command" wait_for 5 grep -q 'filter\[[0-9]*\]: access restriction 1: schedule begins' /tmp/messages
check_not "cron refused no job file" grep -Eq 'cron\[[0-9]*\]: .*(Error|ERROR|bad)' /tmp/messages
check_not "nothing planted ran" test -e /tmp/planted

# Disabling a job removes its file; cron_enable 0 leaves cron running.
nv_seed reconnect_minutes=5 cron_jobs=
service cron start
check "a fixed field puts the job in" test -f /tmp/cron.d/pppoe_reconnect
check_not "an emptied job goes" test -e /tmp/cron.d/cron_jobs
nv_seed reconnect_enable=0
service cron start
check_not "a disabled job goes" test -e /tmp/cron.d/pppoe_reconnect
pid=$(pidof cron)
nv_seed cron_enable=0
service cron start
check_eq "cron_enable 0 leaves the scheduler alone" "$pid" "$(pidof cron)"
service cron stop
check_not "stop ends it" pidof cron
kill "$_t_syslogd" 2>/dev/null || true
finish
