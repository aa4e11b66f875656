#!/usr/bin/env bash
# The boot and shutdown sequences as the installed program walks them.  Their
# step lists are compared with the order they must keep by a unit test
# (tests/unit/system/boot_steps_test.cpp); here the walk is watched through
# programs that stay programs however much of the router gets built: the
# platform commands, the WAN's DHCP client and the user's shutdown script,
# each noting what the store held when it ran.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
source "$SRC_DIR/tests/lib/boot.sh"
SANDBOX_STUBS="stopservices /etc/postinit" sandbox_reexec "$@"

ip link add ixp0 type veth peer name ixp1 || skip "no veth support"
note_keys startservices sysup boot_fails
note_keys startservice_f boot_fails
note_keys resetbutton sysup
note_keys udhcpc sysup

nv_seed router_name=lab
service post_sysinit start >/tmp/post.out 2>&1
check_eq "banner" "Orvane v3.0-r59171 std
Release: 01/14/25
Board: " "$(cat /tmp/loginprompt)"
check_eq "post_sysinit resets ntp_done" 0 "$(nvram get ntp_done)"
check_eq "post_sysinit switches forwarding on" 1 "$(cat /proc/sys/net/ipv4/ip_forward)"
check_eq "post_sysinit migrated the store" 10 "$(nvram get nvram_ver)"
check_eq "post_sysinit counted the boot" 1 "$(nvram get boot_fails)"

clear_calls
service init_start start >/tmp/start.out 2>&1
# The WAN's DHCP client and the button watcher both run in the background,
# started in that order: which of them writes its note first is the
# scheduler's choice, so the client is checked apart from the order.
steps=$(calls | grep -E '^(resetbutton|startservices|udhcpc|startservice_f) ' | sed 's/^udhcpc .* |/udhcpc |/')
check_eq "init_start: platform commands and button watcher in order" \
    "resetbutton | sysup=0
startservices | sysup=0 boot_fails=1
resetbutton | sysup=1
startservice_f modules_wait | boot_fails=0" \
    "$(grep -v '^udhcpc ' <<<"$steps")"
check_eq "init_start: the WAN's DHCP client starts once the services are up" \
    "udhcpc | sysup=1" "$(grep '^udhcpc ' <<<"$steps")"
check "the post-init script runs in the background" wait_for 5 grep -qx postinit /run/sandbox/calls.log
check_eq "sysup is set" 1 "$(nvram get sysup)"
check_eq "the boot counts as finished" 0 "$(nvram get boot_fails)"

# The user's shutdown scripts run last, after the platform's services stop.
mkdir -p /jffs/etc/config
printf '#!/bin/sh\necho K10last >>/run/sandbox/calls.log\n' >/jffs/etc/config/K10last
chmod 0755 /jffs/etc/config/K10last
nv_seed 'rc_shutdown=echo rc_shutdown >>/run/sandbox/calls.log'
clear_calls
service init_stop start >/tmp/stop.out 2>&1
check_eq "init_stop: platform services first, the user's scripts last" "stopservices
K10last
rc_shutdown" "$(calls | grep -E '^(stopservices|K10last|rc_shutdown)$')"
check_eq "... and nothing after them" rc_shutdown "$(calls | tail -n 1)"

# The TCP congestion control of the store when the kernel has it; when not,
# the kernel's own stays and the log says so.
syslog_start
kernel_cc=$(cat /proc/sys/net/ipv4/tcp_congestion_control)
nvram set tcp_congestion_control=reno
service post_sysinit start >/tmp/post2.out 2>&1
check_eq "an algorithm the kernel has is set" reno "$(cat /proc/sys/net/ipv4/tcp_congestion_control)"
echo "$kernel_cc" >/proc/sys/net/ipv4/tcp_congestion_control
syslog_new init
nvram set tcp_congestion_control=nosuchalgo
service post_sysinit start >/tmp/post3.out 2>&1
check_eq "one it lacks leaves the kernel's" "$kernel_cc" "$(cat /proc/sys/net/ipv4/tcp_congestion_control)"
syslog_new init
check_contains "... and is logged" \
    "init: TCP congestion control nosuchalgo is not available in this kernel: keeping $kernel_cc" "$logged"

# A board name with a control character in it is left out of the login
# banner (logged): no line of its own, whichever key it comes from.
banner=$'Orvane v3.0-r59171 std\nRelease: 01/14/25\nBoard: '
for kv in $'alternate_name=lab\nroot::0:0::/:/bin/sh' $'ORVANE_BOARD=WRT\rx' alternate_name=$'tab\tname'; do
    nvram unset alternate_name >/dev/null
    nv_seed "$kv" boot_fails=0
    service post_sysinit start >/tmp/post4.out 2>&1
    check_eq "banner without the name of ${kv%%=*} that holds a control character" "$banner" \
        "$(cat /tmp/loginprompt)"
done
syslog_new init
check_contains "... logged" "init: the board name holds a control character: left out of the login banner" "$logged"
nvram unset alternate_name >/dev/null
nv_seed ORVANE_BOARD=WRT54G boot_fails=0
service post_sysinit start >/tmp/post5.out 2>&1
check_eq "a plain board name is in the banner" "${banner}WRT54G" "$(cat /tmp/loginprompt)"
kill "$_t_syslogd"

nvram set wl_lazy_wds=7
before=$(nvram show 2>/dev/null | grep -v '^wl0_lazy_wds=' | sort)
service init_restart start
check_eq "init_restart copies wl_lazy_wds" 7 "$(nvram get wl0_lazy_wds)"
check_eq "... and changes nothing else" "$before" "$(nvram show 2>/dev/null | grep -v '^wl0_lazy_wds=' | sort)"
finish
