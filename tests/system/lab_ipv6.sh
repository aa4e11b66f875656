#!/usr/bin/env bash
# The virtual-router lab with IPv6 by prefix delegation: the client gets a
# global address from the delegated prefix, reaches the ISP over IPv6, and
# the ISP cannot reach it.
set -uo pipefail
for p in radvd dhcp6c dhcp6s; do
    [[ -x /usr/sbin/$p ]] || { echo "skipped - no $p"; exit 77; }
done
LAB_NO_BUILD=1 exec "$SRC_DIR/lab/run" --ipv6
