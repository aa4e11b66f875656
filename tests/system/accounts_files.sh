#!/usr/bin/env bash
# The account files against hostile stored credentials and keys, read by the
# C library (getent) and checked by pwck and grpck; setuserpasswd's forms,
# with the hash checked by the C library's crypt; the run-time files mkfiles
# makes; the telnet and web servers' command lines.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
source "$SRC_DIR/tests/lib/accounts.sh" || exit 1
SANDBOX_STUBS="telnetd dropbear dropbearkey dropbearconvert" sandbox_reexec "$@"

use_account_files
syslog_start
good='$1$abcdefgh$G//4keteveJp0qb8z2DxG/'

# --- hostile values ----------------------------------------------------------
#   name | key | value | root's shadow field afterwards
cases=(
    "a crypt text|http_passwd|$good|$good"
    "empty|http_passwd||*"
    "a line end adds an account|http_passwd|$good"$'\n'"evil::0:0::/:/bin/sh|*"
    "colons add fields|http_passwd|x:0:0:x:/:/bin/sh|*"
    "plain text|http_passwd|admin|*"
    "user name with an account|http_username|admin"$'\n'"evil:x:0:0::/:/bin/sh|$good"
    "keys with an account|sshd_authorized_keys|ssh-ed25519 AAAAC3Nza x"$'\n'"evil:x:0:0::/:/bin/sh|$good"
)
for c in "${cases[@]}"; do
    IFS='|' read -r -d '' name key value field <<<"$c" || true
    field=${field%$'\n'}
    nv_seed "http_username=\$1\$u\$u" "http_passwd=$good" sshd_enable=1 sshd_authorized_keys=
    nvram set "$key=$value"
    service mkfiles start
    service sshd start
    check_eq "$name: three accounts" "root reboot nobody" "$(getent passwd | cut -d: -f1 | tr '\n' ' ' | sed 's/ $//')"
    check_eq "$name: two groups" "root nobody" "$(getent group | cut -d: -f1 | tr '\n' ' ' | sed 's/ $//')"
    check "$name: pwck and grpck find the files well-formed" account_files_well_formed
    check_eq "$name: root's password field" "$field" "$(shadow_field root)"
done
check_eq "the keys reach only authorized_keys" "ssh-ed25519 AAAAC3Nza x
evil:x:0:0::/:/bin/sh" "$(cat /tmp/root/.ssh/authorized_keys)"
syslog_new mkfiles
check_contains "a value that is no crypt text is logged, without the value" \
    "mkfiles: http_passwd is not a crypt text: password logins are locked" "$logged"
check_not_contains "... never the value itself" "evil" "$logged"
check_eq "modes: passwd, shadow, group, /tmp/etc" "644 600 644 755" \
    "$(stat -c %a /tmp/etc/passwd /tmp/etc/shadow /tmp/etc/group /tmp/etc | tr '\n' ' ' | sed 's/ $//')"

# --- setuserpasswd -----------------------------------------------------------
verifies() {  # verifies PASSWORD HASH: the C library's crypt agrees
    python3 -W ignore -c 'import crypt, sys; sys.exit(crypt.crypt(sys.argv[1], sys.argv[2]) != sys.argv[2])' "$1" "$2"
}
out=$(service setuserpasswd main admin 2>&1) && rc=0 || rc=$?
check_eq "setuserpasswd: a missing password is a usage error" "22 usage: setuserpasswd [username] [password]" "$rc $out"
out=$(service setuserpasswd main admin '' 2>&1) && rc=0 || rc=$?
check_eq "setuserpasswd: so is an empty one" 22 "$rc"

syslog_new setuserpasswd
service setuserpasswd main admin 'Arg:pass w0rd'
check "setuserpasswd: the password's hash (argument)" verifies 'Arg:pass w0rd' "$(nvram get http_passwd)"
check "setuserpasswd: the user name's hash" verifies admin "$(nvram get http_username)"
check_eq "... in shadow" "$(nvram get http_passwd)" "$(shadow_field root)"
printf '%s\n' 'St:din pass' | service setuserpasswd main admin -
check "setuserpasswd: the password's hash (standard input)" verifies 'St:din pass' "$(nvram get http_passwd)"
syslog_new setuserpasswd
check_not "no password in the log" grep -q -e 'Arg:pass' -e 'St:din' /tmp/messages

# --- run-time files ----------------------------------------------------------
rm -f /var/log/messages
ln -s /tmp/planted-target /var/log/messages
nobody_uid=$(getent passwd nobody | cut -d: -f3)
rm -rf /tmp/root
mkdir -m 0777 /tmp/root && chown "$nobody_uid" /tmp/root
service mkfiles start
check_not "a link at /var/log/messages is not followed" test -e /tmp/planted-target
check_eq "cron's crontab made, private" 600 "$(stat -c %a /var/spool/cron/crontabs/root)"
check_eq "/tmp is sticky" 1777 "$(stat -c %a /tmp)"
check_eq "a /tmp/root of another user is replaced by root's own" "0 700" "$(stat -c '%u %a' /tmp/root)"

# --- telnetd and the web server -----------------------------------------------
clear_calls
nv_seed telnetd_enable=0
service telnetd start
check_eq "telnetd: off" "" "$(calls | grep '^telnetd')"
nv_seed telnetd_enable=1
service telnetd start
check "telnetd: on, no arguments" wait_for 5 grep -qx telnetd /run/sandbox/calls.log

printf '#!/bin/sh\necho "httpd $* (in $PWD)" >>/run/sandbox/calls.log\n' >/run/sandbox/stubs/httpd
chmod 0755 /run/sandbox/stubs/httpd
mkdir -p /www
nv_seed http_enable=1 http_lanport=8080 https_enable=1 https_lanport=8443
clear_calls
service httpd start 2>/dev/null
check_eq "httpd: both servers, from /www" "httpd -n -S -p 8080 -m 8443 (in /www)" "$(calls | grep '^httpd')"
kill "$_t_syslogd"
finish
