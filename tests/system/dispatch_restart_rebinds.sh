#!/bin/bash
# A daemon stopped by name and started again at once gets its sockets back:
# stop_process returns only once the old process has closed its files, not
# merely dropped its name (an exiting process loses its argument vector in
# /proc first).  The LAN's DNS and DHCP server, restarted as every WAN
# completion does, must never be left out with "Address already in use".
source "$SRC_DIR/tests/lib/common.sh" || exit 1
sandbox_reexec "$@"

command -v dnsmasq >/dev/null || skip "dnsmasq (Debian package dnsmasq-base) is not installed"
ip link add br0 type bridge 2>/dev/null || skip "no bridge support"
ip addr add 192.168.1.1/24 dev br0
ip link set br0 up
service restore_defaults start >/dev/null 2>&1
service dnsmasq start >/dev/null 2>&1
check "dnsmasq runs" wait_for 3 pidof dnsmasq

refused=0 missing=0
for i in $(seq 1 20); do
    out=$(service dnsmasq restart 2>&1)
    [[ $out == *"Address already in use"* ]] && refused=$((refused + 1))
    pidof dnsmasq >/dev/null || { missing=$((missing + 1)); service dnsmasq start >/dev/null 2>&1; }
done
check_eq "20 restarts: none refused its sockets" 0 "$refused"
check_eq "20 restarts: dnsmasq running after each" 0 "$missing"

finish
