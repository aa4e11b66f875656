#!/usr/bin/env bash
# devinit and sysinit with every action on the host recorded by stubs
# (mounts, device nodes, modules, log level, clock, flash), the kernel
# settings and board files as fixtures, and the wired ports as real veth
# interfaces that take the factory MAC addresses; then the small device
# services.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
source "$SRC_DIR/tests/lib/devinit.sh" || exit 1
SANDBOX_STUBS=$DEVINIT_STUBS sandbox_reexec "$@"

ip link add ixp0 type veth peer name ixp1 || skip "no veth support"

# Fixtures first: mock_dir mounts, and mount is about to become a stub.
mock_dir /proc/sys/net/core
: >/proc/sys/net/core/default_qdisc
eeprom=/sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0051
mock_dir $eeprom
printf '\x00\x0d\xb9\x11\x22\x33\x00\x0d\xb9\x44\x55\x66\xff\xff\xff\xff' >$eeprom/eeprom
leds=/sys/devices/platform/leds-gpio/leds
for led in 4 5 6 7; do mkdir -p $leds/generic_$led && : >$leds/generic_$led/trigger; done
sensor=/sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0028
mkdir -p $sensor && : >$sensor/temp1_max && : >$sensor/temp1_max_hyst
pci_devices "0010	8086100e	b	febc0000"
hotplug=/proc/sys/kernel/hotplug
[[ -e $hotplug ]] || : >$hotplug 2>/dev/null || true
[[ -e $hotplug ]] && echo /sbin/old-helper >$hotplug
add_stub mount
syslog_start

# --- devinit ---------------------------------------------------------------
nv_seed svqos_aqd=cake tcp_congestion_control=bbr mtdoops=1 'mtdoops_dev=3; reboot'
service devinit start 2>/tmp/devinit.err
check_eq "devinit: mounts and nodes in order" "mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t debugfs debugfs /sys/kernel/debug
mount -t ramfs ramfs /tmp
mount -t tmpfs -o size=512K none /dev
mknod -m 0644 /dev/console c 5 1
mknod -m 0644 /dev/null c 1 3
mknod -m 0644 /dev/nvram c 229 0
mknod -m 0644 /dev/watchdog c 10 130
mount -t devpts devpts /dev/pts
mount -t usbfs usbfs /proc/bus/usb
hotplug2.startup" "$(calls | grep -Ev '^(modprobe|insmod) ')"
if [[ -e $hotplug ]]; then
    check_eq "devinit: no hotplug helper" "" "$(cat $hotplug)"
else
    skip_check "devinit: no hotplug helper" "no kernel/hotplug setting to write here"
fi
check_eq "devinit: cake falls back to sfq, bbr then wants fq_codel" fq_codel \
    "$(cat /proc/sys/net/core/default_qdisc)"
loaded_on_host sch_sfq || check_contains "... sch_sfq loaded" "modprobe sch_sfq" "$(module_calls)"
check_contains "devinit: the crash log device is one argument" "insmod mtdoops mtddev=3; reboot" \
    "$(module_calls)"
check_eq "devinit: run-time directories, world-writable ones sticky" "700 700 1777 1777 1777" \
    "$(stat -c %a /tmp/www /tmp/nvram /tmp/var /tmp/services /tmp/eap_identities | tr '\n' ' ' | sed 's/ $//')"
check_eq "devinit: progress on the console" "starting hotplug
done" "$(cat /tmp/devinit.err)"

clear_calls
nv_seed svqos_aqd=pie tcp_congestion_control=westwood mtdoops=0
service devinit start 2>/dev/null
check_eq "devinit: pie" pie "$(cat /proc/sys/net/core/default_qdisc)"
check_not_contains "devinit: no crash log device unless asked" mtdoops "$(module_calls)"

# --- sysinit ---------------------------------------------------------------
clear_calls
mkdir -p /dev/mtdblock /tmp/nvram
: >/dev/mtdblock/4
: >/dev/mtdblock/7
: >/tmp/nvram/nvram.db
nv_seed console_loglevel=5
service sysinit start 2>/tmp/sysinit.err
check_eq "sysinit: the host-wide calls in order" "mknod -m 0644 /dev/gpio c 127 0
mknod -m 0644 /dev/rtc c 254 0
mknod -m 0644 /dev/crypto c 10 70
mount -o remount,rw /
dmesg -n 5
setmac -f /dev/mtdblock/7 -n 1 -i 0 -r npe_eth0_esa
setmac -f /dev/mtdblock/7 -n 1 -i 1 -r npe_eth1_esa
ledtool 4 1
date -u -s @0
hwclock -s -u
tar -xzf /dev/mtdblock/4 -C /
convertnvram
mtd erase nvram" "$(calls | grep -Ev '^(modprobe|insmod|rmmod) ')"
check_contains "sysinit: board drivers in order" "modprobe ixp400th
modprobe ixp400
modprobe ixp400_eth
modprobe ocf
modprobe cryptodev
modprobe ad7418
modprobe ixp4xx_wdt" "$(module_calls | grep -E ' (ixp|ocf|cryptodev|ad7418)')"
check_eq "sysinit: the EEPROM's addresses on the ports" "00:0d:b9:11:22:33 00:0d:b9:44:55:66" \
    "$(cat /sys/class/net/ixp0/address /sys/class/net/ixp1/address | tr '\n' ' ' | sed 's/ $//')"
check_eq "sysinit: ... and in the store" "00:0D:B9:11:22:33 00:0D:B9:11:22:33" \
    "$(nvram get et0macaddr) $(nvram get et0macaddr_safe)"
check "sysinit: the ports are up" bash -c 'ip link show ixp0 | grep -q "[<,]UP[,>]" && ip link show ixp1 | grep -q "[<,]UP[,>]"'
check_eq "sysinit: LED triggers" "phy0tpt phy1tpt phy2tpt phy3tpt" \
    "$(cat $leds/generic_{4,5,6,7}/trigger | tr '\n' ' ' | sed 's/ $//')"
check_eq "sysinit: keys" "wlan0 0 0" "$(nvram get wl0_ifname) $(nvram get use_crypto) $(nvram get intel_eth)"
check_contains "sysinit: progress on the console" "try modules for ethernet adapters
load IXP helper" "$(cat /tmp/sysinit.err)"

# A conversion that fails never erases the configuration.
clear_calls
echo 1 >/run/sandbox/stubs/convertnvram.rc
nv_seed console_loglevel=9
syslog_new init
service sysinit start 2>/dev/null
check_not_contains "sysinit: a failed conversion erases nothing" "mtd " "$(calls)"
check_not_contains "sysinit: a log level out of range is not set" "dmesg" "$(calls)"
syslog_new init
check_contains "... the failed conversion is logged" \
    "init: converting the old configuration failed (status 1): the flash is kept" "$logged"
check_contains "... and the log level" "init: console_loglevel is not 1 to 8" "$logged"

# --- the small device services ---------------------------------------------
nv_seed router_name=gateway wan_domain=example.net
service hostname start
check_eq "hostname: router_name and wan_domain" "gateway example.net" "$(hostname) $(domainname)"
nv_seed router_name=
service hostname start
check_eq "hostname: the product's name when router_name is empty" orvane "$(hostname)"

nv_seed hwmon_temp_max=45 hwmon_temp_hyst=40
syslog_new hwmon
service hwmon start
check_eq "hwmon: limits in 1/100 degree" "4500 4000" "$(cat $sensor/temp1_max $sensor/temp1_max_hyst | tr '\n' ' ' | sed 's/ $//')"
syslog_new hwmon
check_contains "hwmon: logged" "hwmon: successfully started" "$logged"

clear_calls
nv_seed disable_watchdog=1
service watchdog start
check_eq "watchdog: disabled" "" "$(calls | grep '^watchdog')"
nv_seed disable_watchdog=0
service watchdog start
check_eq "watchdog: started" "watchdog" "$(calls | grep '^watchdog')"

rc=$(bash -c 'service crashtest start 2>/tmp/crash.err; echo $?' 2>/dev/null)
check_eq "crashtest: dies of a fault" 139 "$rc"
check_contains "crashtest: the crash report names it" 'crashed with SIGSEGV (11)' "$(cat /tmp/crash.err)"
kill "$_t_syslogd"
finish
