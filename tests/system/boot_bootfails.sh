#!/usr/bin/env bash
# The boot-failure counter through five boots that never reach their end.
# The fifth check resets the store and signals process 1, which is the
# sandbox's own here.
source "$SRC_DIR/tests/lib/common.sh"
sandbox_reexec "$@"

# run_checks KEEPIP OPEN: five unfinished boots from a configured store.
run_boots() {
    rm -rf /tmp/.nvram /jffs/nvram
    nv_seed router_name=home lan_ipaddr=10.9.8.1 lan_netmask=255.255.0.0 lan_gateway=10.9.0.254 \
        wlan0_net_mode=ap boot_fail_keepip="$1" boot_fail_open="$2" boot_fails=0
    nvram commit
    local seen=""
    for boot in 1 2 3 4; do
        seen+="$(nvram get boot_fails) "
        service check_bootfails start
    done
    seen+="$(nvram get boot_fails)"
    # The reset sleeps 20 s after signalling init, as a router would reboot;
    # the store is committed before that.
    timeout 3 service check_bootfails start
    echo "$seen"
}

seen=$(run_boots 1 0)
check_eq "the checks read 0 1 2 3 4" "0 1 2 3 4" "$seen"
check_eq "counter after the reset" 6 "$(nvram get boot_fails)"
check_eq "boot_fail_keepip keeps the LAN address" 10.9.8.1 "$(nvram get lan_ipaddr)"
check_eq "... and its netmask" 255.255.0.0 "$(nvram get lan_netmask)"
check_eq "wireless disabled without boot_fail_open" disabled "$(nvram get wlan0_net_mode)"
check_eq "wl3 disabled too" disabled "$(nvram get wl3_net_mode)"
check_eq "other keys cleared" "" "$(nvram get router_name)"
rm -rf /tmp/.nvram
check_eq "the reset is committed" 6 "$(nvram get boot_fails)"
service check_bootfails start
check_eq "after the reset the count stays" 6 "$(nvram get boot_fails)"
service reset_bootfails start
check_eq "a finished boot returns it to 0" 0 "$(nvram get boot_fails)"

run_boots 0 1 >/dev/null
check_eq "without boot_fail_keepip the LAN address goes" "" "$(nvram get lan_ipaddr)"
check_eq "boot_fail_open leaves wireless alone" "" "$(nvram get wlan0_net_mode)"

nv_seed no_bootfails=1 boot_fails=2
service check_bootfails start
check_eq "no_bootfails stops the count" 2 "$(nvram get boot_fails)"
finish
