# Shell helpers for the PPP sessions' system tests: the real pppd's option
# parser on a generated options file, and xl2tpd's configuration reader.
# Source after tests/lib/common.sh, inside the sandbox.

# ppp_peers_ready: skips the test unless pppd (with its PPPoE plugin) and a
# C compiler for the /dev/ppp shim are there; builds the shim.  This kernel
# has no PPP: the shim maps /dev/ppp to /dev/null so that `dryrun` finishes.
ppp_peers_ready() {
    [[ -x /usr/sbin/pppd ]] || skip "pppd (Debian package ppp) is not installed"
    ls /usr/lib/pppd/*/rp-pppoe.so >/dev/null 2>&1 || skip "pppd has no rp-pppoe plugin"
    command -v cc >/dev/null || skip "no C compiler for the /dev/ppp shim"
    ppp_shim=/tmp/pppd_devppp_shim.so
    cc -shared -fPIC -o $ppp_shim "$SRC_DIR/tests/lib/pppd_devppp_shim.c" -ldl ||
        skip "the /dev/ppp shim does not build"
    # The machine's own pppd defaults stay out of the check (copy-on-write here).
    : >/etc/ppp/options
}

# pppd_parse FILE [OPTION...]: what stock pppd makes of FILE (its output),
# with pppd's exit status (0: everything parsed).  The lines only the
# platform's patched pppd accepts are left out as patched_only.txt lists
# them, and the plugin path is mapped to the name stock pppd loads.  OPTION
# words go before the file: "pty true" for a file that names no device.
# Debian's pppd negotiates IPv6 unless told not to, the platform's only
# with "+ipv6": "-ipv6" first gives stock pppd the platform's default.
pppd_parse() {
    local file=$1
    shift
    strip_patched pppd "$file" | sed 's|^plugin /usr/lib/rp-pppoe\.so$|plugin rp-pppoe.so|' >/tmp/ppp_check
    LD_PRELOAD=$ppp_shim /usr/sbin/pppd -ipv6 "$@" file /tmp/ppp_check dryrun </dev/null 2>&1
}

# xl2tpd_parse FILE: xl2tpd's own reader on FILE; 0 when it got past the
# configuration (it is then left running for two seconds and stopped).
xl2tpd_parse() {
    local out rc=0
    [[ -p /tmp/xl2tpd_check.ctl ]] || mkfifo /tmp/xl2tpd_check.ctl
    out=$(timeout 2 /usr/sbin/xl2tpd -D -c "$1" -p /tmp/xl2tpd_check.pid -C /tmp/xl2tpd_check.ctl 2>&1) || rc=$?
    printf '%s\n' "$out"
    [[ $rc == 124 && $out != *parse_config* && $out == *"Listening on"* ]]
}

# l2tp_control_reader: stands in for xl2tpd's control pipe (the xl2tpd of the
# tests is a stub): what is written to it collects in /tmp/l2tp-requests.
l2tp_control_reader() {
    mkdir -p -m 0755 /var/run/xl2tpd
    mkfifo -m 0600 /var/run/xl2tpd/l2tp-control
    : >/tmp/l2tp-requests
    (while :; do cat /var/run/xl2tpd/l2tp-control >>/tmp/l2tp-requests; done) </dev/null >/dev/null 2>&1 &
}

# called TEXT: a recording stub saw a call containing TEXT, waited for up to
# five seconds (daemons are started in the background and record late).
called() { wait_for 5 grep -qF -- "$1" /run/sandbox/calls.log; }
# requested LINE: the control pipe's reader got LINE (waited for, as above).
requested() { wait_for 5 grep -qx -- "$1" /tmp/l2tp-requests; }
