#!/bin/sh
# dnsmasq's lease script when the DHCP leases are kept in the configuration
# store ("dhcpd_usenvram" 1: dnsmasq runs with leasefile-ro and this script).
# One key a lease, dnsmasq_lease_<address>, holding the lease as a line of
# dnsmasq's lease file: "<expiry> <MAC> <address> <host name> <client id>".
#
#   init                       print every stored lease (dnsmasq reads them at start)
#   add|old MAC ADDRESS [NAME] store the lease
#   del MAC ADDRESS            forget it
#
# A new or ended lease is committed, so that the leases outlive a reboot; a
# renewal ("old") only updates the live store, to spare the flash.  The host
# name and client id come from the client: only plain names and hex ids are
# kept, anything else is stored as "*".
PATH=/sbin:/usr/sbin:/bin:/usr/bin
NVRAM=/sbin/nvram

plain() {  # plain VALUE ALLOWED: VALUE when it is made of ALLOWED only, else "*"
    case $1 in
    "" | *[!$2]*) echo "*" ;;
    *) echo "$1" ;;
    esac
}

address_ok() {
    case $1 in
    "" | *[!0-9.]* | *..* | .* | *.) return 1 ;;
    esac
    return 0
}

case $1 in
init)
    "$NVRAM" show 2>/dev/null | sed -n 's/^dnsmasq_lease_[0-9.]*=\([0-9]* [0-9A-Fa-f:-]* [0-9.]* [A-Za-z0-9.*-]* [0-9A-Fa-f:*]*\)$/\1/p'
    ;;
add | old)
    address_ok "$3" || exit 0
    mac=$(plain "$2" "0-9A-Fa-f:-")
    [ "$mac" = "*" ] && exit 0
    name=$(plain "${4:-}" "A-Za-z0-9.-")
    id=$(plain "${DNSMASQ_CLIENT_ID:-}" "0-9A-Fa-f:")
    expires=${DNSMASQ_LEASE_EXPIRES:-}
    remaining=${DNSMASQ_TIME_REMAINING:-0}
    case $remaining in "" | *[!0-9]*) remaining=0 ;; esac
    case $expires in "" | *[!0-9]*) expires=$(($(date +%s) + remaining)) ;; esac
    "$NVRAM" set "dnsmasq_lease_$3=$expires $mac $3 $name $id" >/dev/null
    [ "$1" = add ] && "$NVRAM" commit >/dev/null
    ;;
del)
    address_ok "$3" || exit 0
    "$NVRAM" unset "dnsmasq_lease_$3" >/dev/null
    "$NVRAM" commit >/dev/null
    ;;
esac
exit 0
