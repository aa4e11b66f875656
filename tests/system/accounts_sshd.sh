#!/usr/bin/env bash
# The SSH server end to end: dropbear started by the program on a configured
# store, logged into by a real client over loopback with the stored password
# and with an authorized key; key-only mode, the factory credentials, the
# host key kept in the store across restarts and reboots.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
source "$SRC_DIR/tests/lib/accounts.sh" || exit 1
SANDBOX_STUBS="telnetd" sandbox_reexec "$@"

command -v dropbear >/dev/null || skip "dropbear is not installed (Debian dropbear-bin)"
command -v dbclient >/dev/null || skip "dbclient is not installed (Debian dropbear-bin)"
use_account_files
port=2222

# After a factory reset the credentials are the factory texts: no SSH, no telnet.
nv_seed router_name=r http_username= sshd_enable=1 sshd_port=$port sshd_passwd_auth=1 telnetd_enable=1
service restore_defaults start >/dev/null 2>&1
service mkfiles start
service sshd start
service telnetd start
check_not "factory credentials: no dropbear" pidof dropbear
check_eq "factory credentials: no telnetd" "" "$(calls | grep '^telnetd')"

# Setting the credentials lifts the block at once: both daemons start.
service setuserpasswd main admin 's3cret pass'
check "setuserpasswd starts dropbear" wait_for 10 port_open $port
check "... and telnetd, without arguments" wait_for 5 grep -qx telnetd /run/sandbox/calls.log
check_eq "... and clears unblock" "" "$(nvram get unblock)"
check_contains "the password is stored as an MD5-crypt text" '$1$' "$(nvram get http_passwd)"
check_not_contains "the user name is stored hashed" admin "$(nvram get http_username)"

check_eq "password login" "in" "$(ssh_password $port 's3cret pass' 'echo in')"
check_not "a wrong password is refused" ssh_password $port 'wrong' 'echo in'
check_eq "passwd has no hash" "x" "$(awk -F: '$1 == "root" { print $2 }' /tmp/etc/passwd)"
check_eq "file modes: passwd, shadow, host key" "644 600 600" \
    "$(stat -c %a /tmp/etc/passwd /tmp/etc/shadow /tmp/root/.ssh/ssh_host_ed25519_key | tr '\n' ' ' | sed 's/ $//')"
check_contains "the host key is stored in OpenSSH form" "BEGIN OPENSSH PRIVATE KEY" \
    "$(nvram get sshd_ed25519_host_key)"
first_key=$(host_key $port)
check_contains "a client sees an ed25519 host key" "ssh-ed25519 " "$first_key"

# An authorized key.
mkdir -p /tmp/client
dropbearkey -t ed25519 -f /tmp/client/id >/dev/null 2>&1
pub=$(dropbearkey -y -f /tmp/client/id | grep '^ssh-ed25519')
nvram set "sshd_authorized_keys=$pub"
service sshd start
check "restarted on the changed key" wait_for 10 port_open $port
check_eq "key login" "key" "$(ssh_key $port /tmp/client/id 'echo key')"
check_eq "authorized_keys: the key and one line end, mode 0600" "$pub
 600" "$(cat /tmp/root/.ssh/authorized_keys; echo " $(stat -c %a /tmp/root/.ssh/authorized_keys)")"

# Key-only mode: passwords are refused, keys still work.
nvram set sshd_passwd_auth=0
service sshd start
check "restarted in key-only mode" wait_for 10 port_open $port
check_contains "dropbear runs with -s" " -s" "$(tr '\0' ' ' </proc/"$(pgrep -o -x dropbear)"/cmdline)"
check_not "key-only: the password is refused" ssh_password $port 's3cret pass' 'echo in'
check_eq "key-only: the key is accepted" "key" "$(ssh_key $port /tmp/client/id 'echo key')"

# The same host key after a restart, and after a reboot lost /tmp/root.
service sshd restart
wait_for 10 port_open $port
check_eq "the host key survives a restart" "$first_key" "$(host_key $port)"
rm -rf /tmp/root
service mkfiles start
service sshd start -f
wait_for 10 port_open $port
check_eq "... and a reboot (from the store)" "$first_key" "$(host_key $port)"

# A key removed from the configuration lets nobody in any more.
nvram set sshd_authorized_keys=
service sshd start
wait_for 10 port_open $port
check_not "a removed key is refused" ssh_key $port /tmp/client/id 'echo key'
check_not "... and its file is gone" test -e /tmp/root/.ssh/authorized_keys

# An empty port (dropbear crashes on "-p ''") gives dropbear's default.
nv_seed sshd_port= sshd_passwd_auth=1
service sshd start
check "an empty sshd_port listens on 22" wait_for 10 port_open 22
check_eq "... and logs in" "in" "$(ssh_password 22 's3cret pass' 'echo in')"

# Back to the factory credentials: the running server goes and none starts.
nv_seed http_username= router_name=r
service restore_defaults start >/dev/null 2>&1
service sshd start
check_not "factory credentials again: dropbear stopped" pidof dropbear
check_not "... and the port is closed" port_open 22
finish
