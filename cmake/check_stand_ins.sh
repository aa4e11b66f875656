#!/bin/sh
# Fails the build when an operation is defined both as a stand-in (a weak
# definition in a not_built*.cpp file) and for real anywhere else, whatever
# the signatures.  A real definition with the stand-in's exact signature
# would replace it at link time and leave a stale entry in the list of what
# is not built; one with another signature (start_cron(int) for
# start_cron()) would leave the stand-in answering the service table while
# the build passed.  Either way the stand-in has to go.
#
# Usage: check_stand_ins.sh OBJECT...   (the objects of the program's core)
set -eu
NM=${NM:-nm}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
: >"$tmp/weak"
: >"$tmp/strong"
for obj in "$@"; do
    case $(basename "$obj") in
        not_built*.o) list=weak; types='W' ;;
        *) list=strong; types='T' ;;
    esac
    # Function names without their parameter lists, with the object named.
    "$NM" -C --defined-only "$obj" 2>/dev/null |
        awk -v t="$types" -v o="$obj" '$2 == t {
            $1 = ""; $2 = ""; sub(/^  /, "");
            sub(/\(.*$/, ""); print $0 "\t" o }' >>"$tmp/$list"
done
sort -u "$tmp/weak" -o "$tmp/weak"
sort -u "$tmp/strong" -o "$tmp/strong"
clash=$(cut -f1 "$tmp/weak" | sort -u | while read -r name; do
    awk -F'\t' -v n="$name" '$1 == n { print "  " n ": real definition in " $2 }' "$tmp/strong"
done)
if [ -n "$clash" ]; then
    echo "stand-ins with a real definition beside them (remove the stand-in; match the signature of service_ops.h):" >&2
    echo "$clash" >&2
    exit 1
fi
