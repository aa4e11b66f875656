#!/bin/bash
# Change detection across invocations: a dispatched start of a row with a key
# list runs when a key changed since the last one, when the row's daemon is
# not running, or with -f as the third argument; a stop forgets the record;
# and the verbs of rows without keys.  The dispatcher runs over rows of the
# test's own whose operations note every call, so the checks hold whatever
# the real rows do (tests/unit/framework/dispatch_change_test.cpp); they find
# their daemon by name, which only the sandbox allows.  The real table's key
# lists are compared by DispatchTable.ChangeDetectionRows.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
source "$SRC_DIR/tests/lib/dispatch.sh"
sandbox_reexec "$@"

unit_cases 'DispatchChange.*'
finish
