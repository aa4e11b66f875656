#!/bin/bash
# The user's scripts: suffix hooks over the seven configuration directories
# in order, the K**/S** name and execute-bit rules, the stored scripts written
# to /tmp/.<key> (bytes, mode, links), and the boot's custom-script steps.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
sandbox_reexec "$@"

dirs=(/etc/config /jffs/etc/config /mmc/etc/config /tmp/etc/config /usr/local/etc/config
    /sd/etc/config /opt/etc/init.d)
mkdir -p "${dirs[@]}" /etc/init.d /opt/etc/init.d /jffs/etc/init.d /mmc/etc/init.d

# script PATH [MODE]: a script that notes its path and arguments.
script() {
    printf '#!/bin/sh\necho "$0$*" >>/tmp/order.log\n' >"$1"
    chmod "${2:-0755}" "$1"
}
order() { cat /tmp/order.log 2>/dev/null; rm -f /tmp/order.log; }

# --- ".wanup": every directory in order, names in byte order, by suffix.
for n in b.wanup a.wanup A.wanup 9.wanup 10.wanup .wanup a.wanupx wanup a.wanup.old; do
    script "/etc/config/$n"
done
for d in "${dirs[@]:1}"; do script "$d/x.wanup"; done
script /opt/etc/init.d/K10x.wanup
# A path past 128 bytes is not run (cut, it would name another file).
long=$(printf 'p%.0s' {1..111})
script "/tmp/etc/config/$long.wanup"
script "/tmp/etc/config/$long"
service wanup start
check_eq "wanup: directories in order, names in byte order" \
    "/etc/config/.wanup
/etc/config/10.wanup
/etc/config/9.wanup
/etc/config/A.wanup
/etc/config/a.wanup
/etc/config/b.wanup
/jffs/etc/config/x.wanup
/mmc/etc/config/x.wanup
/tmp/etc/config/x.wanup
/usr/local/etc/config/x.wanup
/sd/etc/config/x.wanup
/opt/etc/init.d/K10x.wanup
/opt/etc/init.d/x.wanup" "$(order)"
service modules start
check_eq "modules: the .startup hooks only" "" "$(order)"
script /sd/etc/config/late.startup
service modules restart
check_eq "modules restart: runs them again" "/sd/etc/config/late.startup" "$(order)"
rm -f /sd/etc/config/late.startup

# A hook picked by its suffix but without any execute bit cannot run: it is
# named in the log instead of skipped without a word.
syslog_start
script /jffs/etc/config/noexec.wanup 0644
service wanup start
syslog_new user_scripts
check_eq "wanup: a hook without the execute bit is named in the log" \
    "user_scripts: /jffs/etc/config/noexec.wanup is not an executable file: not run" \
    "$(grep -v 'path too long' <<<"$logged")"
check_not_contains "... and not run" noexec "$(order)"
rm -f /jffs/etc/config/noexec.wanup

# --- "K**" at shutdown: owner-executable K files of all seven directories.
for n in K10vpn K5x K100x KK1x K1 S10vpn k10vpn; do script "/etc/config/$n"; done
script /etc/config/K20noexec 0644
script /etc/config/K21groupexec 0654
script /jffs/etc/config/K05a
script /opt/etc/init.d/K10vpn
nv_seed 'rc_shutdown=echo rc_shutdown >>/tmp/order.log'
shutdown_order="/etc/config/K10vpn
/etc/config/KK1x
/jffs/etc/config/K05a
/opt/etc/init.d/K10vpn
/opt/etc/init.d/K10x.wanup
rc_shutdown"
service run_rc_shutdown start
check_eq "shutdown: K scripts by directory, then name, then rc_shutdown" "$shutdown_order" "$(order)"
nvram unset rc_shutdown
service run_rc_shutdown start
check_eq "empty rc_shutdown: the file of before is run" "$shutdown_order" "$(order)"

# --- "S**" at start-up: /opt/etc/init.d only, after rc_startup.
for n in S01firewall S99last S001x Sx S1 SS2x; do script "/opt/etc/init.d/$n"; done
script /opt/etc/init.d/S02noexec 0644
script /etc/config/S01other
echo victim >/tmp/victim
ln -s /tmp/victim /tmp/.rc_startup
nv_seed 'rc_startup=echo rc_startup >>/tmp/order.log'
(umask 0; service run_rc_startup start)
check_eq "startup: rc_startup, then S scripts of /opt/etc/init.d" \
    "rc_startup
/opt/etc/init.d/S01firewall
/opt/etc/init.d/S99last
/opt/etc/init.d/SS2x" "$(order)"
check_file_eq "rc file: interpreter line, value unchanged, no newline added" /tmp/.rc_startup \
    $'#!/bin/sh\necho rc_startup >>/tmp/order.log'
check_eq "rc file: mode 700 whatever the umask" 700 "$(stat -c %a /tmp/.rc_startup)"
check "rc file: a planted link is replaced, not followed" test ! -L /tmp/.rc_startup
check_file_eq "rc file: the link's target is untouched" /tmp/victim $'victim\n'

nvram set rc_startup=$'#!/bin/ash\r\necho crlf\r\n\r\n'
(umask 077; service run_rc_startup start)
check_file_eq "rc file: own #! line kept, carriage returns dropped" /tmp/.rc_startup \
    $'#!/bin/ash\necho crlf\n\n'
check_eq "rc file: mode 700 under umask 077" 700 "$(stat -c %a /tmp/.rc_startup)"
order >/dev/null

# --- rc_usb: two arguments from the store, which are then unset.
nv_seed 'rc_usb=echo "usb[$1][$2]" >>/tmp/order.log' usb_reason=add 'usb_dev=$(touch /tmp/pwned) sda1'
service run_rc_usb start
check_eq "rc_usb: reason and device as two arguments" 'usb[add][$(touch /tmp/pwned) sda1]' "$(order)"
check "rc_usb: the device text is not run" test ! -e /tmp/pwned
check_eq "rc_usb: both keys unset" "" "$(nvram show 2>/dev/null | grep -E '^usb_(reason|dev)=')"
nvram unset rc_usb
rm -f /tmp/.rc_usb
service run_rc_usb start
check_eq "rc_usb: nothing stored, nothing run" "" "$(order)"
# With the key empty nothing replaces the file: one planted there by someone
# else, or that others could have changed, is not run.
script /tmp/.rc_usb 0777
service run_rc_usb start
check_eq "rc_usb: a file others can write is not run" "" "$(order)"
chmod 0700 /tmp/.rc_usb
chown nobody /tmp/.rc_usb
service run_rc_usb start
check_eq "rc_usb: a file of another user is not run" "" "$(order)"
chown root /tmp/.rc_usb
service run_rc_usb start
check_eq "rc_usb: the same file of ours runs (two empty arguments)" "/tmp/.rc_usb " "$(order)"
rm -f /tmp/.rc_usb

# --- modules_wait, the end of the boot: the init scripts, the .startup
# hooks, rc_custom written (not run), then the start-up scripts.
for f in /etc/init.d/rcS /opt/etc/init.d/rcS /jffs/etc/init.d/rcS /mmc/etc/init.d/rcS; do script "$f"; done
rm /mmc/etc/init.d/rcS  # a missing one is skipped
script /usr/local/etc/config/z.startup
nvram set rc_startup='echo rc_startup >>/tmp/order.log'
nvram set rc_custom=$'echo custom >>/tmp/order.log\r\n'
ln -s /tmp/victim /tmp/.rc_custom
service modules_wait start
check_eq "modules_wait: rcS scripts, .startup, rc_startup, S scripts" \
    "/etc/init.d/rcS
/opt/etc/init.d/rcS
/jffs/etc/init.d/rcS
/usr/local/etc/config/z.startup
rc_startup
/opt/etc/init.d/S01firewall
/opt/etc/init.d/S99last
/opt/etc/init.d/SS2x" "$(order)"
check_file_eq "rc_custom: the value as it stands" /tmp/.rc_custom $'echo custom >>/tmp/order.log\r\n'
check_eq "rc_custom: mode 700" 700 "$(stat -c %a /tmp/.rc_custom)"
check_file_eq "rc_custom: the planted link's target is untouched" /tmp/victim $'victim\n'

finish
