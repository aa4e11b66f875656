#!/bin/bash
# Everything the program runs is looked up on the firmware's own PATH,
# whatever its caller had: no environment at all (env -i), or cron's and a
# hook's "/usr/bin:/bin", which lack the firmware's /sbin and /usr/sbin.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="startservices startservice_f resetbutton" sandbox_reexec "$@"

firmware_path=/sbin:/usr/sbin:/bin:/usr/bin:/usr/local/sbin:/usr/local/bin
firmware_path+=:/jffs/sbin:/jffs/bin:/jffs/usr/sbin:/jffs/usr/bin
firmware_path+=:/mmc/sbin:/mmc/bin:/mmc/usr/sbin:/mmc/usr/bin
firmware_path+=:/sd/sbin:/sd/bin:/sd/usr/sbin:/sd/usr/bin:/opt/sbin:/opt/bin

service post_sysinit start >/tmp/post.out 2>&1

# The boot's platform commands live in /sbin.
clear_calls
env -i /sbin/service init_start start >/tmp/start.out 2>&1
check_eq "init_start without any PATH runs the platform commands" "resetbutton
startservices
resetbutton
startservice_f modules_wait" "$(cut -d' ' -f1-2 /run/sandbox/calls.log |
    grep -E '^(resetbutton|startservices|startservice_f)')"

# The user's hooks run with the same PATH.
mkdir -p /jffs/etc/config
printf '#!/bin/sh\nprintf "%%s" "$PATH" >/tmp/hook.path\n' >/jffs/etc/config/path.wanup
chmod 0755 /jffs/etc/config/path.wanup
env -i PATH=/usr/bin:/bin /sbin/service wanup start
check_file_eq "a hook run under cron's PATH gets the firmware's" /tmp/hook.path "$firmware_path"

# iptables-restore is in /usr/sbin: under cron's PATH the rule set must load.
if command -v iptables-restore >/dev/null && iptables -t nat -L >/dev/null 2>&1 &&
    ip link add eth0 type veth peer name eth0p 2>/dev/null; then
    ip link set eth0 up
    ip addr add 203.0.113.5/24 dev eth0
    nv_seed wan_proto=static wan_ifname=eth0 wan_ipaddr=203.0.113.5 wan_netmask=255.255.255.0
    env -i PATH=/usr/bin:/bin /sbin/service firewall start >/tmp/fw.out 2>&1
    check_contains "the firewall loads under cron's PATH" "-A INPUT" "$(iptables-save -t filter)"
else
    skip_check "the firewall loads under cron's PATH" "no iptables-restore, nat table or veth here"
fi
finish
