#!/usr/bin/env bash
# The virtual-router lab with SSH: with the factory credentials SSH stays off;
# after setuserpasswd the LAN client logs in with the password, a wrong one
# is refused, and the WAN side cannot reach the server.
set -uo pipefail
for p in dropbear dbclient dropbearkey dropbearconvert; do
    command -v "$p" >/dev/null || { echo "skipped - no $p (Debian dropbear-bin)"; exit 77; }
done
LAB_NO_BUILD=1 exec "$SRC_DIR/lab/run" --ssh
