# Helpers for the routing and small daemons' system tests: Debian's FRR as
# the peer that reads the generated files, a watchdog stand-in that runs
# FRR's daemons on them, and keys seeded from a line of words.  Source after
# common.sh, inside the sandbox.

FRR_DIR=/usr/lib/frr

# frr_setup: skips the test unless FRR is installed; lets root run its
# daemons (the vty group) and makes their state directory.  Only the
# sandbox's own /etc/group is changed.
frr_setup() {
    [[ -x $FRR_DIR/zebra && -x $FRR_DIR/ripd ]] || skip "FRR is not installed"
    grep -q '^frrvty:' /etc/group || skip "FRR's vty group is missing"
    sed -i 's/^\(frrvty:[^:]*:[0-9]*\):.*/\1:root/' /etc/group
    mkdir -p /run/frr
}

# frr_check DAEMON FILE: FRR's DAEMON reads FILE without complaint (the
# lines only the platform's daemons accept left out); its complaints are
# printed otherwise.  The daemons say every refused line "on config line N"
# and always exit 0.
frr_check() {
    local daemon=$1 file=$2 copy out
    copy=$(mktemp /tmp/frr-check.XXXXXX) || return 1
    strip_patched "$daemon" "$file" >"$copy" || { rm -f "$copy"; return 1; }
    out=$("$FRR_DIR/$daemon" -C -f "$copy" -u root -g root -i "$copy.pid" 2>&1)
    rm -f "$copy" "$copy.pid"
    if grep -E "on config line|can't open configuration|Unknown command" <<<"$out"; then
        return 1
    fi
}

# frr_watchdog: a watchquagga of our own, first on the program's PATH, that
# starts zebra and then the other daemons it is given on /tmp/<daemon>.conf
# (as the platform's watchdog does with "-r '%s -d'"), recording its
# arguments like the stubs do.  The daemons share the state directory of
# the mount namespace they run in.
frr_watchdog() {
    cat >/usr/local/sbin/watchquagga <<SCRIPT
#!/bin/bash
echo "watchquagga \$*" >>/run/sandbox/calls.log
[[ \$1 == -dz && \$2 == -r && \$3 == '%s -d' ]] || exit 2
shift 3
for d in "\$@"; do
    $FRR_DIR/\$d -d -f /tmp/\$d.conf -u root -g root -i /run/frr/\$d.pid || exit 1
    if [[ \$d == zebra ]]; then
        for _ in \$(seq 50); do [[ -S /run/frr/zserv.api ]] && break; sleep 0.1; done
    fi
done
SCRIPT
    chmod 0755 /usr/local/sbin/watchquagga
}

# routes_by PROTO PREFIX: the kernel has a route to PREFIX installed by
# PROTO ("rip", "ospf", ...).
routes_by() {
    [[ $(ip -j route show "$2" | jq -r '.[0].protocol // empty') == "$1" ]]
}

# seed_words TEXT: the keys of TEXT, KEY=VALUE words where a value runs up to
# the next KEY= word ("\n" in a value is a newline).
seed_words() {
    local kv
    while read -r kv; do
        [[ -n $kv ]] && nv_seed "$(printf '%b' "$kv")"
    done < <(sed -E 's/ ([a-z0-9_]+=)/\n\1/g' <<<"$1")
}
