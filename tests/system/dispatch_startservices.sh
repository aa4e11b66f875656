#!/bin/bash
# The platform's own services: startservices brings up the LAN's DNS and
# DHCP server and the scheduler (nothing else starts cron at boot, and the
# access restrictions' switches run from it); stopservices takes both down.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="cron dnsmasq" sandbox_reexec "$@"

nv_seed cron_enable=1 dnsmasq_enable=1 lan_ifname=br0 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0
clear_calls
startservices >/tmp/start.out 2>&1
check_contains "startservices starts the scheduler" "cron" "$(cut -d' ' -f1 /run/sandbox/calls.log)"
check_contains "and the DNS server" "dnsmasq" "$(cut -d' ' -f1 /run/sandbox/calls.log)"

nv_seed cron_enable=0
clear_calls
startservices >/tmp/start.out 2>&1
check_not_contains "with cron_enable 0 the scheduler is left alone" "cron" "$(cut -d' ' -f1 /run/sandbox/calls.log)"
finish
