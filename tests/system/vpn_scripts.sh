#!/bin/bash
# The generated scripts as the daemon runs them, under dash and under
# busybox ash alike, with recording stubs for what changes the network.
# The client's up script gets a hostile environment (the values the server
# pushes): only addresses reach the firewall script and the commands; its
# down script undoes the DNS redirections it recorded.  The server's
# quickAuth.sh compares user names and passwords as plain text, with the
# system's awk and with busybox's.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="insmod rmmod modprobe openvpn iptables ip logger" sandbox_reexec "$@"
command -v dash >/dev/null || skip "dash is not installed"
add_stub /usr/sbin/openvpn

nv_seed wan_proto=static wan_ifname=eth0 wan_gateway=203.0.113.1 openvpncl_enable=1 \
    openvpncl_tuntap=tun openvpncl_nat=1 openvpncl_mit=1 openvpncl_spbr=1 openvpncl_splitdns=1 \
    openvpncl_route=$'192.168.1.10\niif br1\nfrom 10.1.0.0/16 to 10.2.0.0/16' \
    openvpncl_remoteip=198.51.100.2 openvpncl_remoteport=1194
service openvpn start >/dev/null 2>&1

# up SHELL: runs the up script as the daemon would after a connection with
# hostile pushed options and addresses.
up() {
    rm -f /tmp/openvpncl/OVPNDEL /tmp/openvpncl_fw.sh /tmp/gateway.txt
    clear_calls
    env -i dev=tun1 ifconfig_local=10.8.0.2 ifconfig_netmask=255.255.255.0 \
        route_vpn_gateway=10.8.0.1 'ifconfig_remote=10.8.0.1;touch /tmp/PWNED0' \
        'foreign_option_1=dhcp-option DNS 10.8.0.1;touch${IFS}/tmp/PWNED1' \
        'foreign_option_2=dhcp-option DNS $(touch /tmp/PWNED2)' \
        'foreign_option_3=dhcp-option DNS 10.8.0.53' \
        "foreign_option_4=dhcp-option DNS 10.8.0.54"$'\n''touch /tmp/PWNED4' \
        $1 /tmp/openvpncl/route-up.sh
}

want_fw='#!/bin/sh
iptables -D POSTROUTING -t nat -o tun1 -j MASQUERADE 2> /dev/null
iptables -I POSTROUTING -t nat -o tun1 -j MASQUERADE
iptables -t raw -D PREROUTING ! -i tun1 -d 10.8.0.2/255.255.255.0 -j DROP 2> /dev/null
iptables -t raw -I PREROUTING ! -i tun1 -d 10.8.0.2/255.255.255.0 -j DROP
iptables -t nat -D PREROUTING -p udp -s 192.168.1.10 --dport 53 -j DNAT --to 10.8.0.53 >/dev/null 2>&1
iptables -t nat -I PREROUTING -p udp -s 192.168.1.10 --dport 53 -j DNAT --to 10.8.0.53
iptables -t nat -D PREROUTING -p tcp -s 192.168.1.10 --dport 53 -j DNAT --to 10.8.0.53 >/dev/null 2>&1
iptables -t nat -I PREROUTING -p tcp -s 192.168.1.10 --dport 53 -j DNAT --to 10.8.0.53
iptables -t nat -D PREROUTING -p udp -i br1 --dport 53 -j DNAT --to 10.8.0.53 >/dev/null 2>&1
iptables -t nat -I PREROUTING -p udp -i br1 --dport 53 -j DNAT --to 10.8.0.53
iptables -t nat -D PREROUTING -p tcp -i br1 --dport 53 -j DNAT --to 10.8.0.53 >/dev/null 2>&1
iptables -t nat -I PREROUTING -p tcp -i br1 --dport 53 -j DNAT --to 10.8.0.53
'
for shell in dash "busybox sh"; do
    up "$shell"
    check_file_eq "$shell: firewall script from checked values only" /tmp/openvpncl_fw.sh "$want_fw"
    check_eq "$shell: firewall script private" "700" "$(stat -c %a /tmp/openvpncl_fw.sh)"
    check_eq "$shell: no canary" "" "$(ls /tmp/PWNED* 2>/dev/null)"
    check_contains "$shell: table 10 through the tunnel" \
        "ip route add 128.0.0.0/1 via 10.8.0.1 table 10" "$(calls)"
    check_contains "$shell: route to the pushed server" \
        "ip route add 10.8.0.53 via 10.8.0.1 dev tun1" "$(calls)"
    check_not_contains "$shell: no command from a hostile value" "PWNED" "$(calls)"
    check_file_eq "$shell: the gateway record holds addresses only" /tmp/gateway.txt \
        $'10.8.0.1\n10.8.0.2\n'
    clear_calls
    nv_seed openvpncl_enable=0
    env -i dev=tun1 ifconfig_local=10.8.0.2 ifconfig_netmask=255.255.255.0 \
        $shell /tmp/openvpncl/route-down.sh
    nv_seed openvpncl_enable=1
    check_contains "$shell: down script undoes a redirection" \
        "iptables -t nat -D PREROUTING -p tcp -i br1 --dport 53 -j DNAT --to 10.8.0.53" "$(calls)"
    check_contains "$shell: switched off, table 10 is emptied" "ip route flush table 10" "$(calls)"
    check_not "$shell: undo list gone" test -e /tmp/openvpncl/OVPNDEL
done

# The server's password check.
nv_seed openvpn_enable=1 openvpn_switch=1 openvpn_tuntap=tun openvpn_enuserpass=1 \
    openvpn_userpassnum=3 'openvpn_userpass=bob=b0b al.ce=[x] alice=*?\n\\$(id)' \
    openvpn_net=10.8.0.0 openvpn_tunmask=255.255.255.0
service openvpnserver start >/dev/null 2>&1
check_file_eq "password list" /tmp/openvpn/openvpn-auth $'bob b0b\nal.ce [x]\nalice *?\\n\\\\$(id)\n'
auth() { env -i "username=$1" "password=$2" /tmp/openvpn/quickAuth.sh; }
cases=(
    # user password accepted
    'bob|b0b|0' 'bob|b0b |1' 'bob|B0B|1' 'bob||1' '|b0b|1'
    'alice|*?\n\\$(id)|0' 'alice|*|1' 'alice|*?\n\$(id)|1' 'alice|.*|1'
    'al.ce|[x]|0' 'alxce|[x]|1' 'al.ce|x|1' 'b.b|b0b|1' 'bob b0b|b0b|1'
)
for awk in system busybox; do
    [[ $awk == busybox ]] && ln -sf "$(command -v busybox)" /run/sandbox/stubs/awk
    for c in "${cases[@]}"; do
        IFS='|' read -r user pass want <<<"$c"
        auth "$user" "$pass"
        check_eq "$awk awk: user '$user' password '$pass'" "$want" "$?"
    done
done
rm -f /run/sandbox/stubs/awk

finish
