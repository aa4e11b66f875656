#!/usr/bin/env bash
# The boot and shutdown sequences run their steps in their fixed order.  The
# order is read from the lines of the steps that are still stand-ins and from
# the platform commands, recorded by stubs.
source "$SRC_DIR/tests/lib/common.sh"
SANDBOX_STUBS="startservices stopservices startservice_f resetbutton vconfig rmmod" sandbox_reexec "$@"

# in_order NAME EXPECTED... : the observed step names ($observed, one a line)
# follow the expected order, leaving out expected steps that did not show.
in_order() {
    local name=$1 want="" seen
    shift
    for step in "$@"; do
        grep -qxF "$step" <<<"$observed" && want+="$step"$'\n'
    done
    seen=$(printf '%s\n' "$observed" | grep -xF -f <(printf '%s\n' "$@"))
    check_eq "$name" "${want%$'\n'}" "$seen"
}

steps() {  # the stand-in lines of the given services, as "service: operation"
    sed -n 's/^\([a-z_0-9]*\): \(.*\) is not built yet$/\1: \2/p' "$1"
}

nv_seed router_name=lab
service post_sysinit start >/tmp/post.out 2>&1
check "post_sysinit writes the login banner" test -s /tmp/loginprompt
check_eq "banner" "Orvane v3.0-r59171 std
Release: 01/14/25
Board: " "$(cat /tmp/loginprompt)"
check_eq "post_sysinit resets ntp_done" 0 "$(nvram get ntp_done)"
check_eq "post_sysinit switches forwarding on" 1 "$(cat /proc/sys/net/ipv4/ip_forward)"
check_eq "post_sysinit migrated the store" 10 "$(nvram get nvram_ver)"

: >/run/sandbox/calls.log
nvram set radiooff_button=1
nvram set radiooff_boot_off=0
nvram set boot_fails=3
nv_seed vlans=1 port5vlans=1 portvlan_count=2 portvlanlist="0 5" vlan_tags="eth0>7"
service init_start start >/tmp/start.out 2>&1
observed=$(steps /tmp/start.out)
in_order "init_start order" "syslog: start" "ipv6: start" "setup_vlans: start" "bridging: start" \
    "setup_vlans: start" "bonding: start" "stabridge: start" "vlantagging: start" "bridgesif: start" "ttraff: start" \
    "radio_on: radio_on" "radio_timer: start" "chilli: start" "wifidog: start" "httpd: start"
# The LAN steps that are built show by their programs: setup_vlans by the
# processor port's VLAN 5, bonding by its module, vlantagging by eth0.7.
check_eq "LAN steps in order, setup_vlans twice around the LAN" "vconfig add eth0 5
vconfig add eth0 5
rmmod bonding
vconfig add eth0 7" "$(grep -E '^(vconfig add|rmmod bonding)' /run/sandbox/calls.log)"
check_not_contains "radios on with the button but no boot-off" "radio_off" "$observed"
check_eq "platform commands in order" "resetbutton
startservices
resetbutton
startservice_f modules_wait" "$(cut -d' ' -f1-2 /run/sandbox/calls.log | grep -E '^(resetbutton|startservices|startservice_f)')"
check_eq "sysup is set" 1 "$(nvram get sysup)"
check_eq "the boot counts as finished" 0 "$(nvram get boot_fails)"

nvram set radiooff_boot_off=1
service init_start start >/tmp/start2.out 2>&1
observed=$(steps /tmp/start2.out)
check_contains "radios off at boot with both keys" "radio_off: radio_off" "$observed"

: >/run/sandbox/calls.log
service init_stop start >/tmp/stop.out 2>&1
observed=$(steps /tmp/stop.out)
in_order "init_stop order" "radio_timer: stop" "ttraff: stop" "stabridge: stop" "bridging: stop" \
    "bonding: stop" "bridgesif: stop" "vlantagging: stop" "ipv6: stop"
check_contains "init_stop runs stopservices" "stopservices" "$(calls)"

nvram set wl_lazy_wds=7
before=$(nvram show 2>/dev/null | grep -v '^wl0_lazy_wds=' | sort)
service init_restart start
check_eq "init_restart copies wl_lazy_wds" 7 "$(nvram get wl0_lazy_wds)"
check_eq "... and changes nothing else" "$before" "$(nvram show 2>/dev/null | grep -v '^wl0_lazy_wds=' | sort)"
finish
