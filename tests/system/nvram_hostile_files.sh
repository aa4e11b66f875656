#!/usr/bin/env bash
# The store against files that are not what they claim, with the real
# program and the kernel: a FIFO in place of a store file never stalls a
# call; a live store whose entry count the file cannot hold neither brings
# down the LAN start nor reaches the committed copy; a /tmp/.nvram another
# user made before the first store access is moved aside, and the boot's LAN
# start still gives br0 its address.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="gratarp ead wl event" sandbox_reexec "$@"

command -v jq >/dev/null || skip "jq is not installed"
ip link add br-probe type bridge 2>/dev/null || skip "no bridge support in this kernel"
ip link del br-probe

LIVE=/tmp/.nvram COMMITTED=/jffs/nvram
syslog_start

br0_addrs() { ip -j -4 addr show dev br0 2>/dev/null | jq -r '.[].addr_info[] | "\(.local)/\(.prefixlen)"'; }
reboot_store() { rm -rf "$LIVE"; ip link del br0 2>/dev/null || true; }
# with_count FILE COUNT: the header's entry count replaced, all else kept.
with_count() {
    local head
    head=$(head -n 1 "$1")
    read -r magic generation _ size sum <<<"$head"
    { echo "$magic $generation $2 $size $sum"; tail -c +$((${#head} + 2)) "$1"; } >"$1.new"
    mv "$1.new" "$1"
}

nv_seed lan_ifname=br0 lan_ipaddr=192.168.7.1 lan_netmask=255.255.255.0 router_name=rtr
nvram commit
syslog_new nvram

# --- FIFOs -------------------------------------------------------------------
rm -f "$LIVE/store" && mkfifo -m 600 "$LIVE/store"
out=$(timeout 10 nvram get lan_ipaddr)
check_eq "FIFO as the live store: nvram get answers at once" "0 192.168.7.1" "$? $out"
check "... and a regular store is back in its place" test -f "$LIVE/store"
syslog_new nvram
check_contains "... and it was logged" "is damaged (not a regular file)" "$logged"

rm -f "$LIVE/states" && mkfifo -m 600 "$LIVE/states"
# notifier's start checks its keys against the records first.
check "FIFO as the change records: a start's change check answers" \
    timeout 10 service notifier start
check "... and the records are a regular file again" test -f "$LIVE/states"

reboot_store
mv "$COMMITTED/store" /tmp/committed.good
mkfifo -m 600 "$COMMITTED/store"
out=$(timeout 10 nvram get lan_ipaddr)
check_eq "FIFO as the committed copy: the boot's first read answers (empty store)" "0 " "$? $out"
timeout 10 nvram set lan_ipaddr=192.168.7.1
check "... and a commit puts a file in its place" timeout 10 nvram commit
check "... a regular file" test -f "$COMMITTED/store"
mv /tmp/committed.good "$COMMITTED/store"

# --- an entry count the file cannot hold -------------------------------------
reboot_store
nvram set lan_ipaddr=192.168.7.1
with_count "$LIVE/store" 1152921504606846976
check "impossible entry count: the LAN start does not crash" service lan start
check_eq "... br0 has its address (the committed copy stood in)" 192.168.7.1/24 "$(br0_addrs)"
syslog_new nvram
check_contains "... and the damage was logged" "is damaged (bad entry count)" "$logged"

# A count one too many fits the file, so only the full check sees it: a
# commit must not carry it into the committed copy.
nvram set probe=1
with_count "$LIVE/store" $(($(nvram show 2>&1 >/dev/null | sed -n 's/^\([0-9]*\) entries$/\1/p') + 1))
nvram commit
reboot_store
check_eq "a count one too many is never committed: the next boot has the keys" \
    192.168.7.1 "$(nvram get lan_ipaddr)"

# --- /tmp/.nvram made by another user before the first access ----------------
reboot_store
mkdir -m 777 "$LIVE"
chown nobody: "$LIVE"
check "another user's /tmp/.nvram: the LAN start runs" service lan start
check_eq "... br0 has its address" 192.168.7.1/24 "$(br0_addrs)"
check "... and the store takes changes" nvram set wan_proto=dhcp
check_eq "... seen by other processes" dhcp "$(nvram get wan_proto)"
check_eq "... in a directory of ours that only we can enter" "root 700" "$(stat -c '%U %a' "$LIVE")"
check_eq "... the planted one moved aside" nobody "$(stat -c %U "$LIVE".untrusted.* 2>&1)"

finish
