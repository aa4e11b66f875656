#!/bin/bash
# Daemons by name: stop_process's and reload_daemon's results, and the pidof
# and killall beneath them (real children, zombies, scripts), through the
# unit tests that only run inside the sandbox: nothing outside it is ever
# looked up or signalled by name.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
sandbox_reexec "$@"

unit=${BUILD_DIR:-}/tests/unit_tests
[[ -x $unit ]] || skip "no unit test program at $unit"
out=$("$unit" --gtest_filter='DispatchSandbox.*:HelpersProcSandbox.*' 2>&1)
check "unit tests pass" test $? -eq 0 || printf '%s\n' "$out" | sed 's/^/#   /' >&2
check_contains "and ran, not skipped" "[  PASSED  ] 6 tests." "$out"
check_not_contains "none skipped" "SKIPPED" "$out"

finish
