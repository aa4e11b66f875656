# lab --ipv6 (sourced by inside.sh): the ISP advertises 2001:db8:0:1::/64
# and delegates 2001:db8:100::/56 to the router's DUID (the link-layer DUID
# of its MAC); the router runs IPv6 by prefix delegation with router
# advertisements on the LAN.

boot_ipv6() {
  source "$SRC_DIR/tests/lib/common.sh"
  source "$SRC_DIR/tests/lib/ipv6.sh"
  local mac
  mac=$(nvram get et0macaddr_safe)
  [ -n "$mac" ] || mac=$(nvram get et0macaddr)
  [ -n "$mac" ] || mac=$(cat /sys/class/net/ixp0/address)
  ipv6_isp 2001:db8:0:1: "00:03:00:01:$mac" 2001:db8:100::/56
  ipv6_stock_dhcp6c
  nvram set ipv6_enable=1 >/dev/null
  nvram set ipv6_typ=ipv6pd >/dev/null
  nvram set ipv6_pf_len=56 >/dev/null
  nvram set radvd_enable=1 >/dev/null
}

checks_ipv6() {
  local t client6
  t=$(now)
  if wait_until 40 ipv6_has_global eth0 client 2001:db8:100:; then
    client6=$(ipv6_global eth0 client)
    mark ok "$t" "client address from the delegated prefix ($client6)"
  else mark FAIL "$t" "client address from the delegated prefix"; fi
  t=$(now)
  isp ip -6 route add 2001:db8:100::/56 via "$(ipv6_linklocal ixp0)" dev isp0
  if wait_until 10 client busybox ping -6 -c1 -W1 2001:db8:0:1::1; then
    mark ok "$t" "client reaches the ISP over IPv6"
  else mark FAIL "$t" "client reaches the ISP over IPv6"; fi
  t=$(now)
  if [ -n "${client6:-}" ] && ! isp curl -sg6 -m 3 "http://[$client6]:8080/" >/dev/null 2>&1; then
    mark ok "$t" "ISP host cannot reach the LAN service over IPv6"
  else mark FAIL "$t" "ISP host cannot reach the LAN service over IPv6"; fi
}

dump_ipv6() {
  for f in /tmp/dhcp6c.conf /tmp/radvd.conf; do echo "--- $f"; cat "$f"; done
  echo "--- IPv6 routes"; ip -6 route
  echo "--- IPv6 filter"; ip6tables-save
}
