#!/bin/bash
# The query commands (ipfmt, getmask, getipmask, getbridge, get_wanface,
# get_wanip, gpio) as a table of arguments and their exact standard output,
# standard error and exit status; GPIO pins on a /sys/class/gpio fixture.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
sandbox_reexec "$@"

ip link add eth7 type veth peer name eth7-p
ip addr add 10.7.0.1/24 dev eth7
nv_seed lan_ifname=br0 bridgesif="br3>p1" wan_proto=dhcp wan_ifname=eth7 wan_ipaddr=1.2.3.4

usage=$'ipfmt <print option> <addr> <netmask>\nipfmt <print option> <addr/cidr>\n\nprint options:\n        b  : broadcast\n        n  : network\n        c  : cidr\n        N  : netmask\n\n'

# q NAME STDOUT STDERR STATUS SERVICE ARGS...: outputs compared byte for byte.
q() {
    local name=$1 want_out=$2 want_err=$3 want_rc=$4 got_out got_err rc
    shift 4
    got_out=$(service "$1" main "${@:2}" 2>/tmp/q.err; rc=$?; printf x; exit $rc)
    rc=$?
    got_out=${got_out%x}
    got_err=$(cat /tmp/q.err; printf x)
    got_err=${got_err%x}
    check_eq "$name" "$(printf '%q|%q|%s' "$want_out" "$want_err" "$want_rc")" \
        "$(printf '%q|%q|%s' "$got_out" "$got_err" "$rc")"
}

q "ipfmt without arguments: usage" "$usage"$'\n' "" 0 ipfmt
q "ipfmt broadcast of a prefix" $'192.168.1.255\n' "" 0 ipfmt b 192.168.1.10/24
q "ipfmt network" $'192.168.1.0\n' "" 0 ipfmt n 192.168.1.10/24
q "ipfmt netmask" $'255.0.0.0\n' "" 0 ipfmt N 10.0.0.1/8
q "ipfmt cidr of address and netmask" $'10.0.0.1/24\n' "" 0 ipfmt c 10.0.0.1 255.255.255.0
q "ipfmt by the option's first letter" $'10.255.255.255\n' "" 0 ipfmt broadcast 10.0.0.1/8
q "ipfmt unknown option" "" $'invalid option\n'"$usage" 1 ipfmt x 10.0.0.1/8
q "ipfmt bad netmask" "" $'invalid netmask\n' 1 ipfmt n 10.0.0.1 300.0.0.1
q "ipfmt netmask with holes" "" $'invalid netmask\n' 1 ipfmt n 10.0.0.1 255.0.255.0
q "ipfmt bad address" "" $'invalid address\n' 1 ipfmt n 10.0.0.x 255.0.0.0
q "ipfmt bad prefix" "" $'invalid cidr string\n' 1 ipfmt b 10.0.0.1/33
q "ipfmt address without prefix" "" $'invalid cidr string\n' 1 ipfmt b 10.0.0.1
q "getmask" "22" "" 0 getmask 255.255.252.0
q "getmask of no mask" "0" "" 0 getmask 255.0.255.0
q "getmask usage" "" $'getmask <netmask>\n' 1 getmask
q "getmask with two arguments" "" $'getmask <netmask>\n' 1 getmask 255.0.0.0 x
q "getipmask" "10.7.0.1/24" "" 0 getipmask eth7
q "getipmask of a missing interface" "" "" 0 getipmask nope0
q "getipmask usage" "" $'getipmask <ifname>\n' 1 getipmask
q "getbridge from bridgesif" $'br3\n' "" 0 getbridge p1
q "getbridge otherwise the LAN bridge" $'br0\n' "" 0 getbridge eth9
q "getbridge usage" "" $'syntax: getbridge [ifname]\n' 255 getbridge
q "get_wanface" "eth7" "" 0 get_wanface
q "get_wanip" "1.2.3.4" "" 0 get_wanip
q "gpio usage" "" $'gpio <poll | enable | disable> <pin>\n' 1 gpio enable
q "gpio pin that is no number" "" $'gpio <poll | enable | disable> <pin>\n' 1 gpio enable 5x
q "gpio unknown operation does nothing" "" "" 0 gpio toggle 5

mock_dir /sys/class/gpio
mkdir /sys/class/gpio/gpio5
echo 1 >/sys/class/gpio/gpio5/value
echo in >/sys/class/gpio/gpio5/direction
q "gpio enable" "" "" 0 gpio enable 5
check_eq "pin driven high" "high" "$(</sys/class/gpio/gpio5/direction)"
q "gpio disable" "" "" 0 gpio disable 5
check_eq "pin driven low" "low" "$(</sys/class/gpio/gpio5/direction)"

service gpio main poll 5 >/tmp/poll &
poll=$!
check "poll prints the first reading" wait_for 10 grep -qx 01 /tmp/poll
echo 0 >/sys/class/gpio/gpio5/value.new  # renamed: the poll never sees a half-written file
mv /sys/class/gpio/gpio5/value.new /sys/class/gpio/gpio5/value
check "and each change" wait_for 10 grep -qx 00 /tmp/poll
kill "$poll"
wait "$poll" 2>/dev/null || true
check_eq "only changes are printed" $'01\n00' "$(cat /tmp/poll)"

finish
