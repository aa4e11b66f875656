#!/usr/bin/env bash
# The virtual-router lab with a VPN: the router's client, set in the store,
# comes up after the WAN to an OpenVPN server at the ISP; the LAN's traffic
# to the ISP's far network goes through it, and by the WAN once it stops.
set -uo pipefail
for p in openvpn openssl; do
    command -v "$p" >/dev/null || { echo "skipped - no $p"; exit 77; }
done
[[ -c /dev/net/tun ]] || { echo "skipped - no /dev/net/tun"; exit 77; }
LAB_NO_BUILD=1 exec "$SRC_DIR/lab/run" --vpn
