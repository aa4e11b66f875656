#!/usr/bin/env bash
# Where daemons read their configuration from: a user file in /jffs/etc wins
# over the one the system writes in /tmp.  The check is a unit test that
# needs /jffs, so it runs here, inside the sandbox.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
sandbox_reexec "$@"

unit=$BUILD_DIR/tests/unit_tests
[[ -x $unit ]] || skip "no unit test program at $unit"
check "the user's override wins" "$unit" --gtest_filter='NvramConfigPath.UserOverrideWins'
out=$("$unit" --gtest_filter='NvramConfigPath.UserOverrideWins' 2>&1)
check_not_contains "it ran rather than skipped" "SKIPPED" "$out"
finish
