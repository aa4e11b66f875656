#!/bin/bash
# Change detection across invocations: a dispatched start of a row with a key
# list runs when a key changed since the last one, when the row's daemon is
# not running, or with -f as the third argument; a stop forgets the record.
# The dispatcher runs over rows of the test's own whose operations note every
# call, so the checks hold whichever of the real rows are built
# (tests/unit/framework/dispatch_change_test.cpp); they find their daemon by
# name, which only the sandbox allows.  The real table's key lists are
# compared by DispatchTable.ChangeDetectionRows.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
sandbox_reexec "$@"

out=$("$BUILD_DIR/tests/unit_tests" --gtest_filter='DispatchChange.*' 2>&1)
check "change detection cases" test $? -eq 0 || printf '%s\n' "$out" | sed 's/^/#   /' >&2
check_not_contains "change detection cases: ran, none skipped" "SKIPPED" "$out"
check_contains "change detection cases: the filter found them" "[       OK ] DispatchChange." "$out"
finish
