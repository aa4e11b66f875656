# The daemons' own parsers on the files a boot of the sweep generated, each
# where the file exists (the profile switched its service on).  Sourced by
# boot_one.sh inside the boot's sandbox; prints one "check NAME ok|FAIL
# DETAIL" line for each file checked.  The files go to the peers less the
# lines only the platform's own builds accept (tests/lib/patched_only.txt),
# as the services' own tests do.
source "$src/tests/lib/common.sh"
source "$src/tests/lib/wireless.sh"
source "$src/tests/lib/routing.sh"
source "$src/tests/lib/ppp.sh"
source "$src/tests/lib/ipv6.sh"
source "$src/tests/lib/ddns.sh"

# peer_check NAME CMD...: one check line from CMD's status and output.
peer_check() {
    local name=$1 out
    shift
    if out=$("$@" 2>&1); then check "$name" ok
    else check "$name" FAIL "$(head -n 8 <<<"$out")"; fi
}

# pppd's own parser, on the platform's plugin name and without its own
# defaults; this kernel has no /dev/ppp, which a shim maps to /dev/null.
pppd_parses() {
    [[ -f $work/shim.so ]] || cc -shared -fPIC -o "$work/shim.so" \
        "$src/tests/lib/pppd_devppp_shim.c" -ldl || return 1
    : >/etc/ppp/options
    sed 's|^plugin /usr/lib/rp-pppoe\.so$|plugin rp-pppoe.so|' "$1" >"$work/ppp.opt"
    strip_patched pppd "$work/ppp.opt" >"$work/ppp.check"
    # A file for a spawner (pppoe-server, pptpd, xl2tpd) names no device: it
    # is read with one of its own.
    # Its secrets are where the stock pppd reads them (and one user, so that
    # a server that asks its peers to authenticate has a secret at all).
    local device=()
    grep -qE '^(pty|plugin|/dev/)' "$work/ppp.check" || device=(pty /bin/true)
    cat "$(dirname "$1")/chap-secrets" >/etc/ppp/chap-secrets 2>/dev/null
    echo '"sweep-check" * "sweep-check" *' >>/etc/ppp/chap-secrets
    LD_PRELOAD=$work/shim.so /usr/sbin/pppd -ipv6 file "$work/ppp.check" "${device[@]}" dryrun </dev/null
}

# openvpn has no parse-only mode: "--version" after the file ends the run
# once the file is read, and a line it refuses is an "Options error".
openvpn_parses() {
    local out
    strip_patched openvpn "$1" >"$work/openvpn.check"
    out=$(cd "$(dirname "$1")" && timeout 10 openvpn --config "$work/openvpn.check" --version 2>&1)
    ! grep -i 'options error' <<<"$out"
}

# snmpd reads its file and complains per line; it is ended after the read.
snmpd_parses() {
    local out
    mkdir -p "$work/snmp"
    out=$(SNMP_PERSISTENT_DIR=$work/snmp timeout 3 snmpd -f -Le -C -c "$1" udp:127.0.0.1:16161 2>&1)
    ! grep -E "line [0-9]+: (Warning|Error)|Unknown token" <<<"$out"
}

run_peer_checks() {
    local f d
    if [[ -f /tmp/.ipt ]]; then
        strip_patched iptables /tmp/.ipt >"$work/ipt.check"
        peer_check rule_file iptables-restore --test "$work/ipt.check"
    fi
    for f in /tmp/ppp/options.pppoe /tmp/ppp/options.pptp /tmp/ppp/options.l2tp \
        /tmp/pppoeserver/pppoe-server-options /tmp/pptpd/options.pptpd; do
        [[ -f $f ]] && peer_check "pppd:$(basename "$f")" pppd_parses "$f"
    done
    [[ -f /tmp/xl2tpd/xl2tpd.conf ]] && peer_check xl2tpd_conf xl2tpd_parse /tmp/xl2tpd/xl2tpd.conf
    for f in /tmp/*_hostap.conf; do
        [[ -f $f ]] && peer_check "hostapd:$(basename "$f")" hostapd_parses "$f"
    done
    for f in /tmp/*_wpa_supplicant.conf; do
        [[ -f $f ]] && peer_check "wpa_supplicant:$(basename "$f")" supplicant_parses "$f"
    done
    [[ -f /tmp/radvd.conf ]] && peer_check radvd_conf radvd --configtest -C /tmp/radvd.conf
    if [[ -f /tmp/dhcp6s.conf ]]; then
        strip_patched dhcp6s /tmp/dhcp6s.conf >"$work/dhcp6s.check"
        peer_check dhcp6s_conf ipv6_parses dhcp6s "$work/dhcp6s.check" br0
    fi
    if [[ -f /tmp/dhcp6c.conf ]]; then
        strip_patched dhcp6c /tmp/dhcp6c.conf >"$work/dhcp6c.check"
        peer_check dhcp6c_conf ipv6_parses dhcp6c "$work/dhcp6c.check" ixp0
    fi
    if [[ -x $FRR_DIR/zebra ]] && grep -q '^frrvty:' /etc/group; then
        frr_setup
        for d in zebra ospfd ospf6d ripd bgpd; do
            [[ -f /tmp/$d.conf ]] && peer_check "frr:$d.conf" frr_check "$d" "/tmp/$d.conf"
        done
    fi
    for f in /tmp/openvpncl/openvpn.conf /tmp/openvpn/openvpn.conf; do
        [[ -f $f ]] && peer_check "openvpn:${f#/tmp/}" openvpn_parses "$f"
    done
    [[ -f /tmp/ddns/inadyn.conf ]] && peer_check inadyn_conf inadyn_check /tmp/ddns/inadyn.conf
    [[ -f /tmp/snmpd.conf ]] && peer_check snmpd_conf snmpd_parses /tmp/snmpd.conf
    return 0
}
