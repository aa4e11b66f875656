# lab --vpn (sourced by inside.sh): the ISP runs an OpenVPN server (Debian's
# openvpn, certificates made here by openssl) on 198.18.0.1 UDP 1194 with the
# clients' network 10.8.0.0/24, and routes its far network 198.18.2.0/24 to
# its clients.  The far host 198.18.2.1 answers with the address it sees a
# request come from: the router's tunnel address when the LAN's traffic goes
# through the tunnel, its WAN address otherwise.  The router's VPN client is
# set in the store before init_start, so the WAN's completion starts it.

VPN_FAR=198.18.2.1

setup_vpn() {
  source "$SRC_DIR/tests/lib/common.sh"
  source "$SRC_DIR/tests/lib/vpn.sh"
  VPN_KEYS=$lab/vpn-keys
  mkdir -p -m 0700 "$VPN_KEYS"
  vpn_keys || echo "lab: openssl could not make the VPN certificates" >&2
  cat >"$lab/isp-vpn.conf" <<EOF
dev tun
proto udp
local $ISP_NET.1
port 1194
topology subnet
server 10.8.0.0 255.255.255.0
ca $VPN_KEYS/ca.crt
cert $VPN_KEYS/server.crt
key $VPN_KEYS/server.key
dh none
push "route 198.18.2.0 255.255.255.0"
keepalive 10 60
status $lab/isp-vpn.status 1
verb 3
EOF
  # Under names of their own, like the ISP's other daemons: the router stops
  # its own VPN client by the name openvpn.
  cp /usr/sbin/openvpn /usr/local/sbin/isp-vpnd
  isp ip addr add "$VPN_FAR/32" dev lo
  isp /usr/local/sbin/isp-httpd "$here/whoami.py" "$VPN_FAR" 80 </dev/null >"$lab/isp-whoami.log" 2>&1 &
  isp /usr/local/sbin/isp-vpnd --config "$lab/isp-vpn.conf" </dev/null >"$lab/isp-vpn.log" 2>&1 &
}

# What a user enters on the VPN client page.
boot_vpn() {
  local kv
  for kv in openvpncl_enable=1 "openvpncl_remoteip=$ISP_NET.1" openvpncl_remoteport=1194 \
    openvpncl_proto=udp openvpncl_tuntap=tun openvpncl_nat=1 openvpncl_certtype=1 \
    "openvpncl_ca=$(cat "$VPN_KEYS/ca.crt")" "openvpncl_client=$(cat "$VPN_KEYS/client.crt")" \
    "openvpncl_key=$(cat "$VPN_KEYS/client.key")"; do
    nvram set "$kv" >/dev/null
  done
}

# far_view: the address the far host saw the LAN client's request come from.
far_view() { client curl -s -m 5 "http://$VPN_FAR/" 2>/dev/null; }
far_sees() { [ "$(far_view)" = "$1" ]; }
tunnel_address() { ip -4 -o addr show dev tun1 2>/dev/null | awk '{ sub("/.*", "", $4); print $4; exit }'; }

checks_vpn() {
  local t tun seen wan
  wan=$(wan_address)
  # Timed from the WAN lease to the end of the client's up script.
  t=$(now)
  if [ -n "$wan_at" ] && wait_until 30 up_script_done; then
    tun=$(tunnel_address)
    mark ok "${wan_at}" "VPN tunnel up after the WAN ($tun)" "$(date -r /tmp/openvpncl_fw.sh +%s.%N)"
  else tun=""; mark FAIL "$t" "VPN tunnel up after the WAN"; fi

  t=$(now)
  seen=$(far_view)
  if [ -n "$tun" ] && [ "$seen" = "$tun" ]; then
    mark ok "$t" "client's traffic to the ISP's far network goes through the tunnel (seen from $seen)"
  else mark FAIL "$t" "client's traffic to the ISP's far network goes through the tunnel (seen from '$seen')"; fi

  # What a failure's state dump shows: the stop below removes the client's files.
  { echo "--- /tmp/openvpncl/openvpn.conf"; cat /tmp/openvpncl/openvpn.conf
    echo "--- routes with the tunnel"; ip route; } >"$lab/vpn-up.txt" 2>&1

  t=$(now)
  service openvpn stop >>"$lab/boot.log" 2>&1
  if [ -n "$wan" ] && wait_until 10 far_sees "$wan" && ! ip link show tun1 >/dev/null 2>&1; then
    mark ok "$t" "after service openvpn stop it goes out by the WAN ($wan)"
  else mark FAIL "$t" "after service openvpn stop it goes out by the WAN (seen from '$(far_view)')"; fi
}

dump_vpn() {
  cat "$lab/vpn-up.txt"
  echo "--- policy rules"; ip rule
  echo "--- the ISP's VPN server"; tail -n 20 "$lab/isp-vpn.log"
  echo "--- its clients"; cat "$lab/isp-vpn.status"
}
