#!/bin/bash
# cmake/check_stand_ins.sh on planted objects: a stand-in (a weak definition
# in a not_built object) beside a real definition of the same name fails the
# check, with another signature as with the same one; stand-ins without a
# real definition, and real definitions without a stand-in, pass.
#
# Usage: stand_ins.sh CXX NM
set -u
CXX=$1
export NM=$2
check=$(dirname "$0")/../../cmake/check_stand_ins.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0

# object NAME SOURCE: compiles SOURCE into $tmp/NAME.cpp.o, as cmake names it.
object() { printf '%s\n' "$2" >"$tmp/$1.cpp" && "$CXX" -c -o "$tmp/$1.cpp.o" "$tmp/$1.cpp"; }

object not_built '
__attribute__((weak)) void start_demo() {}
__attribute__((weak)) int demo_main(int, char **) { return 1; }
__attribute__((weak)) void start_pending() {}' || exit 1
object other_sig 'void start_demo(int) {}' || exit 1
object same_sig 'int demo_main(int, char **) { return 0; }' || exit 1
object unrelated 'void start_other() {} int other_main(int, char **) { return 0; }' || exit 1

# expect WANT OBJECT...: WANT is pass or fail; a failure must name the clash.
expect() {
    local want=$1 out rc
    shift
    out=$(sh "$check" "$@" 2>&1)
    rc=$?
    local got=pass
    ((rc == 0)) || got=fail
    if [[ $got != "$want" ]]; then
        echo "FAIL - ${*##*/}: expected $want, got $got: $out"
        fails=$((fails + 1))
    elif [[ $want == fail && $out != *"$clash"* ]]; then
        echo "FAIL - ${*##*/}: the message does not name $clash: $out"
        fails=$((fails + 1))
    else
        echo "ok - ${*##*/}: $want"
    fi
}
clash="start_demo: real definition in $tmp/other_sig.cpp.o"
expect fail "$tmp/not_built.cpp.o" "$tmp/other_sig.cpp.o" "$tmp/unrelated.cpp.o"
clash="demo_main: real definition in $tmp/same_sig.cpp.o"
expect fail "$tmp/not_built.cpp.o" "$tmp/same_sig.cpp.o"
expect pass "$tmp/not_built.cpp.o" "$tmp/unrelated.cpp.o"
expect pass "$tmp/other_sig.cpp.o" "$tmp/same_sig.cpp.o" "$tmp/unrelated.cpp.o"
((fails == 0))
