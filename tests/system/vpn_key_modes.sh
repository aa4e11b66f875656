#!/bin/bash
# End to end between two routers: the server router runs `service
# openvpnserver start`, the client router `service openvpn start`, each on
# its own store, and Debian's openvpn brings the tunnel up on the files they
# wrote, in every key mode: certificates (made here by openssl) with
# tls-auth, tls-crypt and tls-crypt-v2, a static key, and user names with
# passwords checked by the server's quickAuth.sh, where a wrong password is
# refused.  The key files are private, and the server runs under a name of
# its own: stopping it leaves the client's daemon running.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="insmod rmmod modprobe" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/vpn.sh"
vpn_needs
syslog_start
vpn_topology || skip "the two routers cannot be cabled here"
check "keys and certificates made" vpn_keys
d=$VPN_KEYS

# mode NAME SERVER-KEYS -- CLIENT-KEYS: both ends (re)started in one mode.
mode() {
    local name=$1 s=() c=()
    shift
    while [[ $1 != -- ]]; do s+=("$1"); shift; done
    shift
    c=("$@")
    vpn_stop_all
    vpn_seed_server "${s[@]}"
    vpn_seed_client "${c[@]}"
    srv service openvpnserver start >/dev/null 2>&1
    client_start
    vpn_wait_up "tunnel up: $name"
}

mode "certificates with tls-auth" openvpn_tls_btn=0 "openvpn_tlsauth=$(cat $d/ta.key)" -- \
    openvpncl_tls_btn=0 "openvpncl_tlsauth=$(cat $d/ta.key)"
check_eq "client key private" "600" "$(stat -c %a /tmp/openvpncl/client.key)"
check_eq "server key private" "600" "$(srv stat -c %a /tmp/openvpn/key.pem)"
check_eq "client directory private" "700" "$(stat -c %a /tmp/openvpncl)"
check_eq "up script ours, not writable by others" "0 700" "$(stat -c '%u %a' /tmp/openvpncl/route-up.sh)"
check_contains "management on loopback only" "127.0.0.1:16" "$(ss -Hltn 'sport = :16')"

# Stopping the server leaves the client's daemon alone.
client_pid=$(pidof openvpn)
srv service openvpnserver stop >/dev/null 2>&1
check "server stopped" wait_for 10 sh -c '! pidof openvpnserver'
check_eq "client daemon untouched" "$client_pid" "$(pidof openvpn)"
check_not "server's files removed" srv test -e /tmp/openvpn/openvpn.conf

# The platform's obfuscation patch: the stock daemon refuses "scramble";
# with the patched-only lines left out it runs on the same file.
nv_seed openvpncl_scramble=obfuscate openvpncl_scrmblpw=word
service openvpn restart >/dev/null 2>&1
check "the stock daemon knows no scramble" \
    wait_for 5 grep -q 'Unrecognized option.*openvpncl/openvpn.conf:[0-9]*: scramble' /tmp/messages
strip_patched openvpn /tmp/openvpncl/openvpn.conf >/tmp/openvpncl/stock.conf
srv service openvpnserver start >/dev/null 2>&1
rm -f /tmp/openvpncl_fw.sh
openvpn --config /tmp/openvpncl/stock.conf --daemon 2>/dev/null
vpn_wait_up "tunnel up without the patched-only lines"
nv_seed openvpncl_scramble=off

mode "certificates with tls-crypt" openvpn_tls_btn=1 "openvpn_tlsauth=$(cat $d/ta.key)" -- \
    openvpncl_tls_btn=1 "openvpncl_tlsauth=$(cat $d/ta.key)"
mode "certificates with tls-crypt-v2" openvpn_tls_btn=4 "openvpn_tlsauth=$(cat $d/v2server.key)" -- \
    openvpncl_tls_btn=4 "openvpncl_tlsauth=$(cat $d/v2client.key)"

# A static key: the server's own lines come from openvpn_config.
mode "static key" openvpn_tls_btn=2 openvpn_switch=0 "openvpn_static=$(cat $d/static.key)" \
    $'openvpn_config=dev tun2\nproto udp\nport 1194\ncipher AES-256-CBC\nifconfig 10.8.0.1 10.8.0.2' -- \
    openvpncl_tls_btn=2 "openvpncl_static=$(cat $d/static.key)" openvpncl_certtype=0 \
    openvpncl_cipher=AES-256-CBC 'openvpncl_config=ifconfig 10.8.0.2 10.8.0.1'
srv_seed openvpn_switch=1 openvpn_config=
nv_seed openvpncl_config= openvpncl_certtype=1 openvpncl_cipher=

# User names and passwords, with no client certificate.  The password is
# made of shell pattern and escape characters: only the same text passes.
pass='*?[a-z]\n\\$(x)'
mode "user name and password" openvpn_tls_btn=0 openvpn_tlsauth= openvpn_enuserpass=1 \
    openvpn_userpassnum=2 "openvpn_userpass=bob=other alice=$pass" -- \
    openvpncl_tlsauth= openvpncl_client= openvpncl_key= openvpncl_upauth=1 openvpncl_user=alice \
    "openvpncl_pass=$pass"
check_eq "credentials private" "600" "$(stat -c %a /tmp/openvpncl/credentials)"
check_eq "password list private" "600" "$(srv stat -c %a /tmp/openvpn/openvpn-auth)"

service openvpn stop >/dev/null 2>&1
check "client stopped" wait_for 10 sh -c '! pidof openvpn'
nv_seed 'openvpncl_pass=*'
client_start
# The server refuses; the client gives up and ends.
check "a wrong password is refused" wait_for 30 grep -q AUTH_FAILED /tmp/messages
check "the client ends" wait_for 30 sh -c '! pidof openvpn'
check_not "no tunnel with a wrong password" tunnel_up

vpn_stop_all
finish
