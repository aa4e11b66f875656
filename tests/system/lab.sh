#!/usr/bin/env bash
# The virtual-router lab, as the test suite runs it: the installed image boots
# on factory defaults between an ISP and a LAN client.
set -uo pipefail
LAB_NO_BUILD=1 exec "$SRC_DIR/lab/run"
