#!/usr/bin/env bash
# The boot-failure counter through boots that never reach the end of
# init_start: each power-on runs post_sysinit, which counts the boot; the
# fifth resets the store and signals process 1 (the sandbox's own here).  The
# boot after that reset keeps what the reset wrote.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
sandbox_reexec "$@"

boot() { service post_sysinit start >>/tmp/boots.log 2>&1; }
# committed KEY=VALUE: the committed copy holds it (the count is committed in
# the background while the boot goes on).
committed() { tr '\0' '\n' </jffs/nvram/store 2>/dev/null | grep -qxF "$1"; }
# The reboot: the RAM file system, and with it the live store, is empty again.
reboot() { rm -rf /tmp/.nvram; }

# The fifth boot resets and then sleeps, as the router's init would end it
# while rebooting: here it is ended once the reset has been committed.
reset_boot() {
    boot &
    local pid=$! rc=0
    wait_for 20 committed boot_fails=6 || rc=1
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return $rc
}

# five_boots KEEPIP OPEN: five unfinished boots of a configured router; prints
# the count each boot found.
five_boots() {
    rm -rf /tmp/.nvram /jffs/nvram
    nv_seed router_name=home lan_ipaddr=10.9.8.1 lan_netmask=255.255.0.0 lan_gateway=10.9.0.254 \
        wlan0_net_mode=ap wl0_net_mode=ap boot_fail_keepip="$1" boot_fail_open="$2" boot_fails=0
    nvram commit
    local seen=""
    for n in 1 2 3 4; do
        seen+="$(nvram get boot_fails) "
        boot
        wait_for 10 committed "boot_fails=$n"
        reboot
    done
    seen+="$(nvram get boot_fails)"
    reset_boot || seen+=" (no reset committed)"
    echo "$seen"
}

seen=$(five_boots 1 0)
check_eq "the boots read 0 1 2 3 4" "0 1 2 3 4" "$seen"
check_eq "counter after the reset" 6 "$(nvram get boot_fails)"
check_eq "boot_fail_keepip keeps the LAN address" 10.9.8.1 "$(nvram get lan_ipaddr)"
check_eq "wireless disabled without boot_fail_open" disabled "$(nvram get wlan0_net_mode)"
check_eq "wl3 disabled too" disabled "$(nvram get wl3_net_mode)"
check_eq "other keys cleared" "" "$(nvram get router_name)"
reboot
check_eq "the reset is committed" 6 "$(nvram get boot_fails)"

# The boot after the reset loads the factory defaults around what it kept.
boot
check "the next boot loads the defaults" nvram get router_name
check_eq "... keeping the LAN address" 10.9.8.1 "$(nvram get lan_ipaddr)"
check_eq "... and its netmask" 255.255.0.0 "$(nvram get lan_netmask)"
check_eq "... with the radios still disabled" "disabled disabled" \
    "$(nvram get wlan0_net_mode) $(nvram get wl0_net_mode)"
check_eq "after the reset the count stays" 6 "$(nvram get boot_fails)"
reboot
boot
check_eq "... and stays across further boots" "6 10.9.8.1" "$(nvram get boot_fails) $(nvram get lan_ipaddr)"
service reset_bootfails start
check_eq "a finished boot returns it to 0" 0 "$(nvram get boot_fails)"

five_boots 0 1 >/dev/null
check_eq "without boot_fail_keepip the LAN address goes" "" "$(nvram get lan_ipaddr)"
check_eq "boot_fail_open leaves wireless alone" "" "$(nvram get wlan0_net_mode)"
reboot
boot
check_eq "the next boot: the factory LAN address" 192.168.1.1 "$(nvram get lan_ipaddr)"
check_not "... and the radios as defaulted" test "$(nvram get wl0_net_mode)" = disabled

nv_seed no_bootfails=1 boot_fails=2
boot
check_eq "no_bootfails stops the count" 2 "$(nvram get boot_fails)"
finish
