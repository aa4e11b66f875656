#!/bin/bash
# service set_routes start against the kernel's routing table: default
# routes, static route records, policy rules (old list removed, applied
# twice leaves one copy) and the DHCP client's route files, whose lines are
# data: anything but "DEST/PREFIX GATEWAY" is dropped and nothing is run;
# route files and rule lists another user planted in /tmp are not read.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
sandbox_reexec "$@"

command -v jq >/dev/null || skip "jq is not installed"
command -v ifconfig >/dev/null && command -v route >/dev/null || skip "ifconfig and route (net-tools) are not installed"

ip link add ixp1 type veth peer name ixp1-peer
ip link set ixp1 up
ip link set ixp1-peer up
ip addr add 192.168.9.1/24 dev ixp1
ip link add ixp0 type veth peer name ixp0-peer
ip link set ixp0 up
ip link set ixp0-peer up
ip addr add 10.99.0.2/24 dev ixp0

routes() { ip -j route show table "${1:-main}" | jq -r '.[] | [.dst, .gateway // "-", .dev, (.metric // 0 | tostring), ((.metrics // []) | map(.mtu // empty) | first // "-" | tostring)] | join(" ")' | sort; }
rules() { ip -j rule show | jq -r '.[] | select(.priority != 0 and .priority != 32766 and .priority != 32767) | [(.priority|tostring), (has("not") | tostring), .src // "all", (.srclen // "-" | tostring), .dst // "all", .table] | join(" ")' | sort; }

nv_seed wan_proto=dhcp wan_gateway=10.99.0.1 lan_gateway=0.0.0.0 \
    static_route="10.1.0.0:255.255.0.0:192.168.9.2:0:any:net1 10.2.0.0:255.255.255.0:0.0.0.0:5:ixp1:net2 10.3.0.0:255.255.0.0:192.168.9.3:0:ixp1:t:c:::100 10.4.0.0:255.255.0.0:192.168.9.4:0:ixp1:m:8::::1400 10.5.0.0:255.255.0.0:192.168.9.5:0:a;b 10.6.0.0:255.255.0.0:\$(reboot):0:any" \
    pbr_rule="8e:10.0.0.0/24:8.8.8.8:100::::main 8a:10.1.0.0/16::200::::main f:10.7.0.0/16:1.1.1.1:300"

printf '%s\n' "10.20.0.0/16 192.168.9.20" "10.21.0.1/16 192.168.9.21" "sh -c reboot" \
    "10.22.0.0/16 192.168.9.22; touch /tmp/ran" >/tmp/udhcpstaticroutes
printf '%s\n' "10.30.0.0/16 192.168.9.30" "\$(touch /tmp/ran)" >/tmp/tvrouting

check "set_routes start" service set_routes start -f
main_routes=$(routes)
expected_main=$(sort <<'EOF_ROUTES'
default 10.99.0.1 ixp0 0 -
10.1.0.0/16 192.168.9.2 ixp1 0 -
10.2.0.0/24 - ixp1 5 -
10.20.0.0/16 192.168.9.20 ixp1 0 -
10.30.0.0/16 192.168.9.30 ixp1 0 -
10.4.0.0/16 192.168.9.4 ixp1 0 1400
10.99.0.0/24 - ixp0 0 -
192.168.9.0/24 - ixp1 0 -
EOF_ROUTES
)
check_eq "main table" "$expected_main" "$main_routes"
check_eq "table 100" "10.3.0.0/16 192.168.9.3 ixp1 0 -" "$(routes 100)"
expected_rules=$(sort <<'EOF_RULES'
100 false 10.0.0.0 24 8.8.8.8 main
200 false 10.1.0.0 16 all main
300 true 10.7.0.0 16 1.1.1.1 main
EOF_RULES
)
check_eq "policy rules" "$expected_rules" "$(rules)"
check_not "route files were not run" test -e /tmp/ran

check "set_routes applied again" service set_routes start -f
check_eq "routes applied twice: one copy" "$main_routes" "$(routes)"
check_eq "rules applied twice: one copy" "$expected_rules" "$(rules)"

# A changed list: the old one, left in /tmp/pbr_old, goes first.
printf '%s' "8e:10.0.0.0/24:8.8.8.8:100::::main 8a:10.1.0.0/16::200::::main f:10.7.0.0/16:1.1.1.1:300" >/tmp/pbr_old
nv_seed pbr_rule="8e:10.9.0.0/24:9.9.9.9:400::::main"
check "set_routes with a new rule list" service set_routes start -f
check_eq "old rules gone, new one in" "400 false 10.9.0.0 24 9.9.9.9 main" "$(rules)"
check_not "old list removed" test -e /tmp/pbr_old

# Files in /tmp that another user made are not ours to trust: planted route
# files and an old rule list change nothing and are moved aside.
ip rule add from 10.50.0.0/16 table main priority 500
printf '%s\n' "0.0.0.0/1 192.168.9.66" "128.0.0.0/1 192.168.9.66" >/tmp/udhcpstaticroutes
printf '%s\n' "10.40.0.0/16 192.168.9.66" >/tmp/tvrouting
printf '%s' "8a:10.50.0.0/16::500::::main" >/tmp/pbr_old
chown 65534 /tmp/udhcpstaticroutes /tmp/tvrouting /tmp/pbr_old
before=$(routes)
check "set_routes with planted files" service set_routes start -f
check_eq "planted routes not installed" "$before" "$(routes)"
check_contains "planted rule list deleted no rule" "500 false 10.50.0.0 16 all main" "$(rules)"
for f in udhcpstaticroutes tvrouting pbr_old; do
    check_not "planted $f moved aside" test -e "/tmp/$f"
done

# A static default route replaces the WAN's default route.
nv_seed static_route="0.0.0.0:0.0.0.0:192.168.9.254:0:any"
check "set_routes with a default route record" service set_routes start -f
check_eq "default route replaced" "default 192.168.9.254 ixp1 0 -" "$(routes | grep '^default')"

finish
