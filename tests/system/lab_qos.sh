#!/usr/bin/env bash
# The virtual-router lab with traffic shaping: after the user sets the rates
# and starts the shaper, uploads and downloads between the LAN client and
# the ISP keep near them, where before they ran far faster.
set -uo pipefail
command -v tc >/dev/null || { echo "skipped - tc is not installed"; exit 77; }
# The kernel must offer the tree's queue itself: the sandbox loads no modules.
[[ -d /sys/module/sch_htb ]] || { echo "skipped - this kernel lacks htb"; exit 77; }
LAB_NO_BUILD=1 exec "$SRC_DIR/lab/run" --qos
