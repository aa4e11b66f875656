#!/bin/bash
# All twenty access restrictions, with every kind of selection and block,
# the port triggers and the logging targets, load with the real kernel in
# one restore; the lines this kernel lacks (webstr, layer7, ipp2p, TRIGGER,
# the MAC destination match) are probed for and left out, each logged.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="insmod rmmod modprobe vconfig wrtbwmon" sandbox_reexec "$@"

source "$SRC_DIR/tests/lib/firewall.sh"
command -v iptables-restore >/dev/null || skip "iptables-restore is not installed"
fw_links
ip addr add 203.0.113.5/24 dev eth0
ip addr add 192.168.1.1/24 dev br0
iptables -t nat -L >/dev/null 2>&1 || skip "no nat table in this kernel"

fw_seed_gateway log_enable=1 log_level=2 \
    'port_trigger=irc:on:tcp:6660:6669:113:113 game:on:both:5000:5001:6000:6010'
for n in $(seq 1 20); do nv_seed "filter_rule$n=\$STAT:1\$NAME:r$n\$\$" "filter_ip_grp$n=$((n + 100))"; done
nv_seed 'filter_rule1=$STAT:1$IF:br0$$' 'filter_mac_grp1=00:11:22:33:44:55' \
    'filter_ip_grp1=10-20 192.168.1.200-192.168.1.203' 'filter_dport_grp1=tcp:6000:6001 both:53:53'
nv_seed 'filter_rule2=$STAT:2$$' 'filter_port_grp2=http<&nbsp;>domain<&nbsp;>icmp<&nbsp;>bittorrent<&nbsp;>napster<&nbsp;>'
nv_seed 'filter_rule3=$STAT:2$$' filter_p2p_grp3=1
nv_seed 'filter_rule4=$STAT:2$$' 'filter_web_host4=ads.example<&nbsp;>https://track.example<&nbsp;>' \
    'filter_web_url4=/banner<&nbsp;>'
nv_seed 'filter_rule5=$STAT:2$$' 'filter_port_grp5=windows-telemetry<&nbsp;>ad-telemetry<&nbsp;>ubnt-telemetry<&nbsp;>'
# Rule 7's window is on a day that is neither today nor yesterday.
away=$(( ($(date +%w) + 3) % 7 ))
nv_seed 'filter_tod6=0:0 23:59 0-6' "filter_tod7=1:0 1:1 $away" 'filter_rule14=$STAT:2$$'

out=$(service firewall start 2>&1)
check_not_contains "nothing rejected" "iptables-restore rejected" "$out"
check_not_contains "loaded" "rule set not loaded" "$out"
for what in "the webstr match" "the layer7 match" "the ipp2p match" "the TRIGGER target" \
    "the MAC destination match"; do
    check_contains "left out without $what" "this system lacks $what" "$out"
done
save=$(iptables-save -t filter)
for line in \
    "-A FORWARD -j lan2wan" \
    "-A grp_1 -s 192.168.1.10/31 -i br0 -j logdrop" \
    "-A grp_1 -d 192.168.1.20/32 -i br0 -j logdrop" \
    "-A grp_1 -s 192.168.1.200/30 -i br0 -j logdrop" \
    "-A grp_1 -i br0 -m mac --mac-source 00:11:22:33:44:55 -j logdrop" \
    "-A grp_1 -i br0 -p udp -m udp --dport 53 -j logdrop" \
    "-A grp_2 -s 192.168.1.102/32 -j advgrp_2" \
    "-A advgrp_2 -p tcp -m tcp --dport 80 -j logdrop" \
    "-A advgrp_2 -p icmp -j logdrop" \
    "-A advgrp_4 -p tcp -m string --string \"track.example\" --algo bm --from 1 --to 600 -j logreject" \
    "-A advgrp_4 -p tcp -m string --string \"/banner\" --algo bm --from 1 --to 600 -j logreject" \
    "-A advgrp_5 -d 207.68.166.254/32 -j logdrop" \
    "-A advgrp_5 -d 91.212.98.0/24 -j logdrop" \
    "-A grp_14 -s 192.168.1.114/32 -j logdrop" \
    "-A grp_20 -d 192.168.1.120/32 -j logdrop" \
    "-A lan2wan -j grp_6"; do
    check_contains "$line" "$line" "$save"
done
check_eq "every rule but the one out of its window jumps" 19 "$(grep -c -- '-A lan2wan -j grp_' <<<"$save")"
check_not_contains "rule 7 is out of its window" "-A lan2wan -j grp_7" "$save"
check_file_eq "schedule state" /tmp/.rule "0,0,0,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
check_file_eq "schedule lines" /tmp/crontab "00  1 * * $away root /sbin/filter add 7
01  1 * * $away root /sbin/filter del 7
"
check_eq "the DNS server blocks the Windows telemetry names" 1 "$(nvram get dnsmasq_ms_telemetry)"
check_eq "and the other vendor's" 1 "$(nvram get dnsmasq_ubnt_telemetry)"

# The PPTP pass-through modules, in their order.
clear_calls
nv_seed pptp_pass=1
service vpn_modules start
check_eq "vpn_modules loads the pass-through modules in order" \
    "nf_conntrack_proto_gre nf_nat_proto_gre nf_conntrack_pptp nf_nat_pptp" \
    "$(calls | awk '$1 == "modprobe" { print $NF }' | grep -v '^ip_' | paste -sd' ')"
check_contains "after unloading them first" "rmmod nf_nat_pptp" "$(calls | head -n 1)"
clear_calls
nv_seed pptp_pass=0
service vpn_modules start
check_not_contains "with pptp_pass 0 nothing is loaded" "modprobe" "$(calls)"
finish
