#!/usr/bin/env bash
# Factory defaults against a private store, inside the sandbox (they run the
# user's ".pf" hook scripts).
source "$SRC_DIR/tests/lib/common.sh"
sandbox_reexec "$@"

mkdir -p /etc/config
printf '#!/bin/sh\ntouch /tmp/pf-hook-ran\n' >/etc/config/restore.pf
chmod 755 /etc/config/restore.pf
check "defaults unit cases" "$BUILD_DIR/tests/unit_tests" --gtest_filter='SandboxDefaults.*' --gtest_brief=1
check "the .pf hook ran" test -e /tmp/pf-hook-ran
finish
