#!/bin/bash
# `service firewall start` against the real kernel: for a table of
# configurations the generated file loads and iptables-save shows the rules;
# lines the kernel here lacks are left out one by one, never their table;
# `service firewall stop` empties the tables.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="insmod rmmod modprobe vconfig wrtbwmon" sandbox_reexec "$@"

command -v iptables-restore >/dev/null || skip "iptables-restore is not installed"
ip link add fwprobe0 type veth peer name fwprobe1 2>/dev/null || skip "no veth in this kernel"
ip link del fwprobe0
iptables -t nat -L >/dev/null 2>&1 || skip "no nat table in this kernel"

# The router: WAN on eth0 (the peer side in a namespace of its own), LAN br0.
ip netns add wan
ip link add eth0 type veth peer name w0 netns wan
ip link add lan0 type veth peer name l0
ip link add br0 type bridge
ip link add br1 type bridge
ip link set lan0 master br0
for i in eth0 lan0 l0 br0 br1; do ip link set "$i" up; done
ip addr add 203.0.113.5/24 dev eth0
ip addr add 192.168.1.1/24 dev br0
ip addr add 10.10.0.1/24 dev br1

base() {
    rm -rf /tmp/.nvram
    nv_seed wk_mode=gateway wan_proto=static wan_ifname=eth0 wan_ipaddr=203.0.113.5 \
        wan_netmask=255.255.255.0 lan_ifname=br0 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 \
        sshd_port=22 http_wanport=8080 http_lanport=80 block_loopback=1 block_ident=1 \
        upnp_enable=0 sfe=0 ipv6_enable=0 br1_ipaddr=10.10.0.1 br1_netmask=255.255.255.0
}

saved() { iptables-save | grep -v '^#'; }

# run_case NAME: starts the firewall with the store as seeded; every later
# argument is a line iptables-save must show ("!LINE": must not show).
run_case() {
    local name=$1 line out
    shift
    out=$(service firewall start 2>&1)
    check_not_contains "$name: nothing rejected" "iptables-restore rejected" "$out"
    check_not_contains "$name: loaded" "rule set not loaded" "$out"
    local save
    save=$(saved)
    for line in "$@"; do
        if [[ $line == !* ]]; then
            check_not_contains "$name: no ${line#!}" "${line#!}" "$save"
        else
            check_contains "$name: $line" "$line" "$save"
        fi
    done
}

base
run_case "gateway, WAN active" \
    "-A POSTROUTING -s 192.168.1.0/24 -o eth0 -j SNAT --to-source 203.0.113.5" \
    "-A FORWARD -p tcp -m tcp --tcp-flags SYN,RST SYN -j TCPMSS --clamp-mss-to-pmtu" \
    "-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT" \
    "-A INPUT -j DROP" "-A FORWARD -j DROP" ":grp_20 - [0:0]" ":advgrp_20 - [0:0]"
check_eq "rule file is private" 600 "$(stat -c %a /tmp/.ipt)"
check_eq "lock released" no "$([[ -e /tmp/.service/fw_lock ]] && echo yes || echo no)"
check_eq "forwarding on" 1 "$(cat /proc/sys/net/ipv4/ip_forward)"

base; nv_seed wan_ipaddr=0.0.0.0 br1_isolation=1
run_case "WAN down" \
    "-A INPUT -i br1 -p udp -m udp --dport 67 -j ACCEPT" "-A INPUT -i br1 -j ACCEPT" \
    "-A INPUT -i eth0 -m state --state NEW -j DROP" \
    "-A FORWARD -i eth0 -m state --state NEW -j DROP" \
    "!SNAT" "!-A FORWARD -i br" "!-A FORWARD -j DROP" "!-A INPUT -j DROP"

base; nv_seed filter=off
run_case "filter off" \
    "-A INPUT -i eth0 -p tcp -m tcp --dport 8080 -j DROP" \
    "-A INPUT -i eth0 -p tcp -m tcp --dport 22 -j DROP" \
    "!-A FORWARD -j DROP" "!-A INPUT -j DROP"

for level in 0 1 2; do
    base; nv_seed log_enable=1 log_level=$level log_dropped=1 log_accepted=1 log_rejected=1
    case $level in
        0) run_case "log level 0" "-A INPUT -j DROP" "!logdrop" ;;
        1) run_case "log level 1" "-A INPUT -j logdrop" "-A logdrop -j DROP" \
               "-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT" ;;
        2) run_case "log level 2" "-A INPUT -m state --state RELATED,ESTABLISHED -j logaccept" \
               '-A logaccept -m state --state NEW -j LOG --log-prefix "ACCEPT " --log-tcp-sequence --log-tcp-options --log-ip-options' ;;
    esac
done

base
nv_seed "forward_spec=web:on:tcp:8888:192.168.1.50:80 dns:on:both:53:192.168.1.51:53:198.51.100.0/24 off:off:udp:500:192.168.1.52:500" \
    "forward_port=r1:on:both:6000:6010:60 r2:off:udp:7000:7001:192.168.1.61"
run_case "port forwards" \
    "-A PREROUTING -d 203.0.113.5/32 -p tcp -m tcp --dport 8888 -j DNAT --to-destination 192.168.1.50:80" \
    "-A PREROUTING -s 198.51.100.0/24 -d 203.0.113.5/32 -p udp -m udp --dport 53 -j DNAT --to-destination 192.168.1.51:53" \
    "-A PREROUTING -d 203.0.113.5/32 -p udp -m udp --dport 6000:6010 -j DNAT --to-destination 192.168.1.60" \
    "-A FORWARD -d 192.168.1.50/32 -i eth0 -p tcp -m tcp --dport 80 -j ACCEPT" \
    "-A FORWARD -s 198.51.100.0/24 -d 192.168.1.51/32 -p tcp -m tcp --dport 53 -j ACCEPT" \
    "-A FORWARD -d 192.168.1.52/32 -i eth0 -p udp -m udp --dport 500 -j DROP" \
    "-A FORWARD -d 192.168.1.61/32 -i eth0 -p udp -m udp --dport 7000:7001 -j DROP" \
    "!--dport 500 -j DNAT"

# A port with a leading zero is octal to iptables (07026 would open 3606 to
# 7027, 010 port 8): its record is left out and said so.
base; nv_seed "forward_port=o:on:tcp:07026:7027:192.168.1.60" \
    "forward_spec=z:on:tcp:010:192.168.1.61:80 ok:on:tcp:8010:192.168.1.62:80"
out=$(service firewall start 2>&1)
check_contains "leading zero: said" "forward_port: skipped record 1 (o:on:tcp:07026:7027:192.168.1.60): bad first port" "$out"
run_case "leading zero" \
    "-A PREROUTING -d 203.0.113.5/32 -p tcp -m tcp --dport 8010 -j DNAT --to-destination 192.168.1.62:80" \
    "!3606" "!--dport 8 " "!192.168.1.60" "!192.168.1.61"

base; nv_seed dmz_enable=1 dmz_ipaddr=70 "forward_ip=one:on:203.0.113.9:192.168.1.9"
run_case "DMZ and one-to-one NAT" \
    "-A PREROUTING -d 203.0.113.5/32 -j DNAT --to-destination 192.168.1.70" \
    "-A PREROUTING -d 203.0.113.9/32 -i eth0 -j DNAT --to-destination 192.168.1.9" \
    "-A POSTROUTING -s 192.168.1.9/32 -o eth0 -j SNAT --to-source 203.0.113.9" \
    "-A FORWARD -d 192.168.1.70/32 -o br0 -j ACCEPT"
check_contains "one-to-one alias" "203.0.113.9" "$(ip -4 addr show dev eth0)"

base; nv_seed remote_management=1 remote_mgt_ssh=1 sshd_enable=1 sshd_wanport=2222 \
    remote_mgt_telnet=1 telnetd_enable=1 telnet_wanport=2323 limit_ssh=1 \
    remote_ip_any=0 "remote_ip=198.51.100.10 20"
run_case "remote management" \
    "-A PREROUTING -s 198.51.100.12/30 -d 203.0.113.5/32 -p tcp -m tcp --dport 8080 -j DNAT --to-destination 192.168.1.1:80" \
    "-A PREROUTING -s 198.51.100.20/32 -d 203.0.113.5/32 -p tcp -m tcp --dport 2222 -j DNAT --to-destination 192.168.1.1:22" \
    "-A INPUT -d 192.168.1.1/32 -i eth0 -p tcp -m tcp --dport 80 -m conntrack --ctstate DNAT -j ACCEPT" \
    "-A INPUT -d 192.168.1.1/32 -i eth0 -p tcp -m tcp --dport 22 -j logbrute" \
    "-A INPUT -d 192.168.1.1/32 -i eth0 -p tcp -m tcp --dport 23 -m conntrack --ctstate DNAT -j ACCEPT" \
    "-A logbrute -m recent ! --update --seconds 60 --hitcount 4 --name BRUTEFORCE --mask 255.255.255.255 --rsource -j RETURN"

base; nv_seed block_loopback=0
run_case "NAT loopback" \
    "-A POSTROUTING -s 192.168.1.0/24 -d 192.168.1.0/24 -o br0 -j MASQUERADE" \
    "-A POSTROUTING -s 10.10.0.0/24 -o eth0 -j SNAT --to-source 203.0.113.5" \
    "-A POSTROUTING -s 10.10.0.0/24 -d 10.10.0.0/24 -o br1 -j MASQUERADE"

base; nv_seed br1_isolation=1
run_case "isolated network" \
    "-A INPUT -i br1 -m state --state NEW -j DROP" \
    "-A FORWARD -d 192.168.1.0/24 -i br1 -m state --state NEW -j DROP" \
    "-A FORWARD -i br0 -o br1 -m state --state NEW -j DROP"

base; nv_seed br1_nat=0
run_case "a bridge port gets no accept, no-NAT network no SNAT" \
    "-A INPUT -i br1 -j ACCEPT" "!-A INPUT -i lan0 -j ACCEPT" "!10.10.0.0/24 -o eth0"

base; nv_seed wan_proto=3g
run_case "mobile WAN TTL" "-A POSTROUTING -o ppp0 -j TTL --ttl-set 65"
base; nv_seed wan_proto=static
run_case "no TTL on a fixed line" "!TTL"

# The WAN port under another of the platform's names.
ip link add ixp0 type veth peer name ixp0peer
ip link set ixp0 up
base; nv_seed wan_ifname=ixp0 "forward_spec=web:on:tcp:8888:192.168.1.50:80"
run_case "WAN on ixp0" \
    "-A POSTROUTING -s 192.168.1.0/24 -o ixp0 -j SNAT --to-source 203.0.113.5" \
    "-A FORWARD -d 192.168.1.50/32 -i ixp0 -p tcp -m tcp --dport 80 -j ACCEPT" "!-o eth0"
ip link del ixp0

# Lines whose target this kernel lacks are left out with one log line each,
# and the rest of their table is in force.
base; nv_seed block_java=1
out=$(service firewall start 2>&1)
check_contains "TRIGGER left out, said once" "lacks the TRIGGER target: -A PREROUTING -d 203.0.113.5 -j TRIGGER --trigger-type dnat" "$out"
check_contains "webstr left out" "lacks the webstr match" "$out"
check_contains "nat table still in force" "-A PREROUTING -j upnp" "$(saved)"
# What was left out is exactly what the platform's own iptables adds.
patterns=$(awk -F'\t' '$1 == "iptables" { print $2 }' "$SRC_DIR/tests/lib/patched_only.txt")
left=$(printf '%s\n' "$out" | sed -n 's/.*this system lacks [^:]*: //p')
check "some lines left out" test -n "$left"
check_eq "lines left out are the platform's own" "" \
    "$(printf '%s\n' "$left" | grep -v -E -f <(printf '%s\n' "$patterns") || true)"
check_eq "every platform line is left out" "" \
    "$(grep -E -f <(printf '%s\n' "$patterns") /tmp/.ipt || true)"

# A target library present but unusable: iptables-restore names the line, it
# is left out and the file loaded again.
xt=$(ls -d /usr/lib/*/xtables 2>/dev/null | head -n1)
if [[ -n $xt ]]; then
    : >"$xt/libxt_TRIGGER.so"
    base
    out=$(service firewall start 2>&1)
    check_contains "rejected line named" "rule left out, iptables-restore rejected it" "$out"
    check_contains "rest of nat loaded" "-A POSTROUTING -s 192.168.1.0/24 -o eth0 -j SNAT --to-source 203.0.113.5" "$(saved)"
    check_contains "rest of filter loaded" "-A FORWARD -j DROP" "$(saved)"

    # The legacy backend names only the COMMIT line of a table the kernel
    # refuses: the rule is found by loading halves of the table.
    cat >/run/sandbox/stubs/iptables-restore <<'EOF'
#!/bin/bash
# The rule set arrives on standard input, or in the file named last.
if (($# == 0)); then set -- "$(mktemp /run/restore-input.XXXXXX)"; cat >"$1"; fi
file=${!#}
echo x >>/run/restores.log
if grep -q -- '-j TRIGGER' "$file"; then
    n=$(awk '/-j TRIGGER/ { t = 1 } t && /^COMMIT/ { print NR; exit }' "$file")
    echo "iptables-restore: line $n failed" >&2
    exit 1
fi
exec iptables-legacy-restore "$@"
EOF
    chmod 755 /run/sandbox/stubs/iptables-restore
    hash -r
    : >/run/restores.log
    base; nv_seed "forward_spec=web:on:tcp:8888:192.168.1.50:80"
    out=$(service firewall start 2>&1)
    check_contains "commit-only rejection: nat trigger left out" "rejected it (iptables-restore: line" "$out"
    legacy=$(iptables-legacy-save)
    check_contains "legacy nat in force" "-A PREROUTING -d 203.0.113.5/32 -p tcp -m tcp --dport 8888 -j DNAT --to-destination 192.168.1.50:80" "$legacy"
    check_contains "legacy filter in force" "-A FORWARD -j DROP" "$legacy"
    check_not_contains "no trigger loaded" "TRIGGER" "$legacy"
    runs=$(wc -l </run/restores.log)
    check "restores bounded ($runs)" test "$runs" -le 64
    rm -f /run/sandbox/stubs/iptables-restore "$xt/libxt_TRIGGER.so"
    hash -r
    iptables-legacy -F; iptables-legacy -t nat -F; iptables-legacy -t mangle -F
else
    skip_check "rejected lines" "no xtables directory"
fi

# A table that no search can mend (the legacy backend refuses every rule of
# this build's filter table): the trial loads must not leave the router with
# a part of it.  The tables in force before the build are put back.
if command -v iptables-legacy-restore >/dev/null && command -v iptables-legacy-save >/dev/null; then
    cat >/run/sandbox/stubs/iptables-save <<'STUB'
#!/bin/bash
exec iptables-legacy-save "$@"
STUB
    cat >/run/sandbox/stubs/iptables-restore <<'STUB'
#!/bin/bash
# The rule set arrives on standard input, or in the file named last.
if (($# == 0)); then set -- "$(mktemp /run/restore-input.XXXXXX)"; cat >"$1"; fi
file=${!#}
echo x >>/run/restores.log
# The build before this one opened port 4444; this one's filter rules fail.
if ! grep -q -- '--dport 4444' "$file" &&
    awk '/^\*filter/ { f = 1 } f && /^-A/ { r = 1 } END { exit !r }' "$file"; then
    n=$(awk '/^\*filter/ { f = 1 } f && /^COMMIT/ { print NR; exit }' "$file")
    echo "iptables-restore: line $n failed" >&2
    exit 1
fi
exec iptables-legacy-restore "$@"
STUB
    chmod 755 /run/sandbox/stubs/iptables-save /run/sandbox/stubs/iptables-restore
    hash -r
    base; nv_seed "forward_spec=keep:on:tcp:4444:192.168.1.44:4444"
    service firewall start >/dev/null 2>&1
    check_contains "legacy: first build in force" "--dport 4444 -j ACCEPT" "$(iptables-legacy-save -t filter)"
    : >/run/restores.log
    base
    out=$(service firewall start 2>&1)
    check_contains "unmendable table: not loaded" "rule set not loaded" "$out"
    check_contains "unmendable table: old tables put back" "tables in force before this build are put back" "$out"
    legacy=$(iptables-legacy-save -t filter)
    check_contains "old filter in force again" "--dport 4444 -j ACCEPT" "$legacy"
    check_contains "old INPUT still closed" "-A INPUT -j DROP" "$legacy"
    check_contains "old FORWARD still closed" "-A FORWARD -j DROP" "$legacy"
    runs=$(wc -l </run/restores.log)
    check "restores bounded, putting back included ($runs)" test "$runs" -le 64
    rm -f /run/sandbox/stubs/iptables-restore /run/sandbox/stubs/iptables-save
    hash -r
    iptables-legacy -F; iptables-legacy -t nat -F; iptables-legacy -t mangle -F
else
    skip_check "tables put back" "no legacy iptables"
fi

# One restore when nothing is rejected.
base
cat >/run/sandbox/stubs/iptables-restore <<'EOF'
#!/bin/bash
echo x >>/run/restores.log
exec /usr/sbin/iptables-restore "$@"
EOF
chmod 755 /run/sandbox/stubs/iptables-restore
: >/run/restores.log
service firewall start >/dev/null 2>&1
check_eq "one restore per build" 1 "$(wc -l </run/restores.log)"
rm -f /run/sandbox/stubs/iptables-restore

# Teardown: every table empty, chains stay declared.
base; nv_seed "forward_ip=a:on:203.0.113.9:192.168.1.9 b:on:x c:on:203.0.113.11:192.168.1.11"
service firewall start >/dev/null 2>&1
service firewall stop >/dev/null 2>&1
save=$(iptables-save)
check_eq "after stop only the WAN side is closed" \
    "-A INPUT -i eth0 -m state --state NEW -j DROP
-A FORWARD -i eth0 -m state --state NEW -j DROP" "$(printf '%s\n' "$save" | grep '^-A')"
check_contains "chains stay declared" ":lan2wan - [0:0]" "$save"
nv_seed filter=off
service firewall stop >/dev/null 2>&1
check_not_contains "with the filter off, stop leaves no rule" "-A " "$(iptables-save)"
check_not_contains "aliases cleared" "203.0.113.9" "$(ip -4 addr show dev eth0)"
check_eq "lock released after stop" no "$([[ -e /tmp/.service/fw_lock ]] && echo yes || echo no)"
check_contains "traffic counter set up after stop" "wrtbwmon setup /tmp/bw.db" "$(calls)"

# The fast-path engines, by sfe.
for mode in 3:1 4:2 5:4; do
    nv_seed sfe=${mode%:*}
    clear_calls
    service sfe start >/dev/null 2>&1
    log=$(calls)
    check_contains "sfe ${mode%:*}: connection manager" "insmod ecm front_end_selection=${mode#*:}" "$log"
    check_contains "sfe ${mode%:*}: NSS engine first" "insmod qca-nss-sfe" "$(printf '%s\n' "$log" | head -n1)"
done
nv_seed sfe=1
clear_calls
service sfe start >/dev/null 2>&1
check_eq "sfe 1: shortcut engine" "modprobe ipv6
modprobe shortcut-fe
modprobe shortcut-fe-ipv6
modprobe fast-classifier" "$(calls | grep -E '^modprobe' | head -n4)"

finish
