#!/usr/bin/env bash
# Dynamic DNS with Debian's inadyn: the file of every provider index passes
# inadyn's own reader (blocks only the firmware's inadyn knows left out),
# and end to end a custom provider aimed at a DDNS server in the ISP's
# namespace gets the update for each host name with the router's address;
# ddns_success keeps the cache in the store, so a restart with unchanged
# settings sends nothing and a changed password updates at once.  Hostile
# credentials reach the server as they are and run nothing.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/ddns.sh" || exit 1

[[ -x /usr/sbin/inadyn ]] || skip "inadyn is not installed"
[[ $(/usr/sbin/inadyn --version 2>/dev/null) == 2.10.* ]] ||
    echo "# note: inadyn $(/usr/sbin/inadyn --version 2>/dev/null), the cache naming is that of 2.10"
command -v python3 >/dev/null || skip "no python3 for the DDNS server"
netns_pair - isp wan0 isp0 || skip "no veth support"
ip addr add 198.18.0.2/24 dev wan0
ip -n isp addr add 198.18.0.1/24 dev isp0
syslog_start

# --- Every provider index, and the IPv6 forms, against inadyn's reader. ---
add_stub inadyn
for v6 in 0 1; do
    for i in $(seq 1 65); do
        sfx=_$i
        ((i == 1)) && sfx=
        nv_seed ddns_enable=$i "ddns_username$sfx=user" "ddns_passwd$sfx=pass" \
            "ddns_hostname$sfx=host$i.example.com other$i.example.com" \
            ddns_custom_5=ddns.example.net ddns_path_5=/update ipv6_enable=$v6 ddns_ipv6=1
        service ddns start >/dev/null 2>&1
        name="provider $i, IPv6 $v6"
        if out=$(inadyn_check /tmp/ddns/inadyn.conf); then
            _t_ok "$name: inadyn reads the file"
        elif [[ $out == "no block the stock inadyn knows" ]]; then
            skip_check "$name" "only the firmware's inadyn knows its provider"
        else
            _t_failed "$name: inadyn reads the file" "refused" "$out"
        fi
    done
done
check_eq "every file private" 600 "$(stat -c %a /tmp/ddns/inadyn.conf)"
# The address from the router itself, and the address-echo server of IPv6.
nv_seed ddns_enable=1 ddns_wan_ip=1 ipv6_enable=0 ddns_ssl=1 ddns_wildcard=1 ddns_force=3
service ddns start >/dev/null 2>&1
check "router's address, TLS, wildcard: inadyn reads the file" inadyn_check /tmp/ddns/inadyn.conf
rm -f /run/sandbox/stubs/inadyn
hash -r

# --- End to end. ---
ddns_server isp 198.18.0.1 /tmp/ddns_requests || skip "the DDNS server did not start"
: >/tmp/ddns_requests
password='p" checkip-command = "touch /tmp/canary ${HOME} \q $'
nv_seed wanup=1 wan_proto=static wan_ipaddr=198.18.0.2 ddns_enable=5 ddns_username_5=user \
    "ddns_passwd_5=$password" "ddns_hostname_5=a.lab-ddns.net b.lab-ddns.net" \
    ddns_custom_5=198.18.0.1 "ddns_path_5=/nic/update?hostname=%h&myip=%i" ddns_ssl=0 \
    ddns_wan_ip=1 ddns_once=1 ddns_loglevel=debug ipv6_enable=0 ddns_cache= ddns_passwd_buf=
# updated HOST: the server got the update of HOST with the router's address.
updated() { grep -qxF "/nic/update?hostname=$1&myip=198.18.0.2 user:$password" /tmp/ddns_requests; }
# nochange: the client has checked the address and found the cached one.
nochange() { syslog_new inadyn; [[ $logged == *"No IP# change detected"* ]]; }

service ddns start
check "first start: update of a.lab-ddns.net" wait_for 20 updated a.lab-ddns.net
check "first start: update of b.lab-ddns.net" wait_for 20 updated b.lab-ddns.net
check "the password reached the server as it is" test "$(wc -l </tmp/ddns_requests)" -eq 2
check "ddns_success kept the cache" wait_for 30 store_is ddns_cache 198.18.0.2
check "ddns_success took the snapshot" wait_for 30 store_is ddns_passwd_buf "$password"
check_eq "one cache file per host" "/tmp/ddns/a.lab-ddns.net.cache /tmp/ddns/b.lab-ddns.net.cache" \
    "$(echo /tmp/ddns/*.cache)"
check "no command ran from the password" test ! -e /tmp/canary

# The WAN restarts the service on every reconnection: unchanged settings
# keep the cache, and the client finds it.
service ddns stop
check "stop: no client left" wait_for 5 no_process inadyn
check "stop: no cache file left" test -z "$(ls /tmp/ddns/*.cache 2>/dev/null)"
syslog_new inadyn
: >/tmp/ddns_requests
service ddns start
check "restart: the client found its cache" wait_for 20 nochange
check_eq "restart: no update sent" "" "$(cat /tmp/ddns_requests)"
check_eq "restart: cache files restored" "198.18.0.2" "$(cat /tmp/ddns/a.lab-ddns.net.cache)"

# A changed password throws the cache away: the next start updates at once.
password=changed
nv_seed ddns_passwd_5=changed
service ddns stop
service ddns start
check "new password: update sent" wait_for 20 updated a.lab-ddns.net
# (the client runs its hook once every host of the provider is updated)
check "new password: update of the second host" wait_for 20 updated b.lab-ddns.net
check "new password: snapshot renewed" wait_for 30 store_is ddns_passwd_buf changed
service ddns stop

# A user name the address check would run through the shell refuses the
# file: no client, no command.
: >/tmp/ddns_requests
nv_seed 'ddns_username_5=$(touch /tmp/canary)'
out=$(service ddns start 2>&1)
check "hostile user name: no client started" test -z "$(pidof inadyn)"
syslog_new ddns
check_contains "hostile user name: logged" "ddns_username_5" "$logged"
check "hostile user name: no command ran" test ! -e /tmp/canary
finish
