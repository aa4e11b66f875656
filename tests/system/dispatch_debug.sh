#!/bin/bash
# The dispatcher's debug messages (category 2), read from a syslog daemon of
# the sandbox's own: shown with "console_debug" 1 or category 2 listed in
# "debug_categories", absent otherwise.  The messages are the dispatcher's
# whatever the rows do; the plain verbs use row drivers, whose operations
# are empty, and module loading is stubbed for vpn_modules.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="insmod modprobe rmmod" sandbox_reexec "$@"

syslog_start

# debug_of ARGS...: the debug lines one call logged, in $logged.
debug_of() {
    service "$@" >/dev/null 2>&1
    syslog_new debug2
    logged=$(sed 's/^debug2: //' <<<"$logged")
}

debug_of wan start
check_eq "off: nothing" "" "$logged"

nvram set console_debug=1
debug_of wan start
check_eq "row without that operation" $'call service for wan\nfunction start_wan not found' "$logged"
debug_of nosuch stop
check_eq "unknown service" $'call service for nosuch\nfunction stop_nosuch not found' "$logged"
debug_of drivers stop
check_eq "stop" $'call service for drivers\ncall stop for drivers' "$logged"
debug_of drivers restart
check_eq "restart" $'call service for drivers\ncall restart for drivers' "$logged"
debug_of drivers start
check_eq "start without key list" $'call service for drivers\ncall start for drivers' "$logged"
debug_of addpppoetime main x
check_eq "main" $'call service for addpppoetime\ncall main for addpppoetime' "$logged"
debug_of vncrepeater start
check_eq "start with key list, first time" "call service for vncrepeater
call start for vncrepeater
vncrepeater_deps exists, check nvram params vncr_enable" "$logged"
debug_of vncrepeater start
check_eq "start with key list, unchanged, daemon gone" "call service for vncrepeater
call start for vncrepeater
vncrepeater_deps exists, check nvram params vncr_enable
vncrepeater_proc exists, check process
process died or is not existing, trigger restart" "$logged"
debug_of vpn_modules start -f
check_eq "start with key list and no daemon, forced" "call service for vpn_modules
call start for vpn_modules
vpn_modules_deps exists, check nvram params pptp_pass" "$logged"

nvram unset console_debug
debug_of drivers stop
check_eq "console_debug unset again: nothing" "" "$logged"
nvram set debug_categories="1 2"
debug_of drivers stop
check_eq "category 2 listed" $'call service for drivers\ncall stop for drivers' "$logged"
nvram set debug_categories=3
debug_of drivers stop
check_eq "another category listed: nothing" "" "$logged"

kill "$_t_syslogd"
finish
