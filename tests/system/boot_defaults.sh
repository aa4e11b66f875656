#!/usr/bin/env bash
# Factory defaults against a private store, inside the sandbox (they run the
# user's ".pf" hook scripts).
source "$SRC_DIR/tests/lib/common.sh" || exit 1
sandbox_reexec "$@"

mkdir -p /etc/config
printf '#!/bin/sh\ntouch /tmp/pf-hook-ran\n' >/etc/config/restore.pf
chmod 755 /etc/config/restore.pf
out=$("$BUILD_DIR/tests/unit_tests" --gtest_filter='SandboxDefaults.*:*/SandboxDefaults*' 2>&1)
check "defaults unit cases" test $? -eq 0 || printf '%s\n' "$out" | sed 's/^/#   /' >&2
check_not_contains "defaults unit cases: ran, none skipped" "SKIPPED" "$out"
check "the .pf hook ran" test -e /tmp/pf-hook-ran
finish
