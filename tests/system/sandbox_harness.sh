#!/bin/bash
# The test helpers themselves: a failing check must fail the script (else
# every test passes by accident), the summary line counts right, and the
# sandbox-side helpers (stubs, fixtures, namespaces, the store seed) work.
source "${SRC_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}/tests/lib/common.sh" || exit 1

# ---- inside the sandbox ----
inside() {
    # Stubs given by path answer at that path too; more can be added inside.
    /usr/sbin/sbxpath one
    add_stub sbxlate /usr/bin/sbxabs
    sbxlate two
    /usr/bin/sbxabs three
    check_eq "stubs by name and by path recorded" \
        $'sbxpath one\nsbxlate two\nsbxabs three' "$(calls)"
    clear_calls
    check_eq "clear_calls empties the log" "" "$(calls)"

    # A fixture directory under the read-only /sys, whether it exists or not.
    mock_dir /sys/class/sbxmock/wps
    echo 0 >/sys/class/sbxmock/wps/brightness
    check_file_eq "fixture files under /sys" /sys/class/sbxmock/wps/brightness 0
    check "/sys/class keeps its other entries" test -e /sys/class/net/lo/address
    mock_dir /sys/class/net/lo
    check_eq "an existing directory is covered empty" "" "$(ls -A /sys/class/net/lo)"

    nv_seed lan_ipaddr=192.168.9.1 "wan_hostname=two words" "multi=a
b"
    check_eq "nv_seed sets values" "192.168.9.1|two words" \
        "$(nvram get lan_ipaddr)|$(nvram get wan_hostname)"
    check_not "nv_seed refuses a word without =" nv_seed novalue

    # Two namespaces cabled by a veth pair, with real traffic between them.
    netns_pair - sbxclient sbxv0 eth0
    ip addr add 10.99.0.1/24 dev sbxv0
    in_ns sbxclient ip addr add 10.99.0.2/24 dev eth0
    check "traffic between namespaces" in_ns sbxclient busybox ping -c1 -W2 10.99.0.1
    check_not "the client namespace has no sbxv0" in_ns sbxclient ip link show sbxv0
    finish
}

if [[ ${SANDBOX:-} == 1 ]]; then
    inside
fi

# ---- the assertions and the summary, in child scripts ----
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lib=$SRC_DIR/tests/lib/common.sh

cat >"$work/mixed.sh" <<EOF
source "$lib"
check "true passes" true
check "false fails" false
check_not "false is refused" false
check_eq "equal" a a
check_eq "unequal" a b
check_contains "needle" ell hello
check_not_contains "no needle" xyz hello
printf 'x\ny\n' >"$work/f"
check_file_eq "file, trailing newline ignored" "$work/f" \$'x\ny'
check_file_eq "file, exact" "$work/f" \$'x\ny\n\n'
skip_check "not here" "no reason"
finish
EOF
out=$(bash "$work/mixed.sh" 2>/dev/null)
rc=$?
check_eq "a failed check fails the script" 1 "$rc"
check_eq "one line per check and the summary" "ok - true passes
FAIL - false fails: exit 1: false
ok - false is refused
ok - equal
FAIL - unequal: expected 'a', got 'b'
ok - needle
ok - no needle
ok - file, trailing newline ignored
FAIL - file, exact: $work/f differs (- expected, + got)
skip - not here: no reason
6 passed, 3 failed, 1 skipped" "$out"

printf 'source "%s"\ncheck_eq one 1 1\nfinish\n' "$lib" >"$work/good.sh"
out=$(bash "$work/good.sh")
check_eq "all passing exits 0" "0|ok - one
1 passed, 0 failed" "$?|$out"

printf 'source "%s"\nskip "no radio"\necho not reached\n' "$lib" >"$work/skip.sh"
out=$(bash "$work/skip.sh")
check_eq "skip exits 77" "77|skipped - no radio" "$?|$out"

# wait_for polls until the condition holds, and gives up after the timeout.
(sleep 0.3; touch "$work/late") &
check "wait_for sees a late file" wait_for 5 test -e "$work/late"
start=$EPOCHREALTIME
check_not "wait_for gives up" wait_for 0.3 false
check "wait_for gave up after about its timeout" \
    awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { exit !(e - s >= 0.3 && e - s < 3) }'

# Lines only the patched peers accept are left out for that peer alone.
mkdir -p "$work/src/tests/lib"
printf '# comment\thostapd\nhostapd\t^noscan=\npppd\t^mppc\n' >"$work/src/tests/lib/patched_only.txt"
printf 'noscan=1\nssid=lab\nmppc\n' >"$work/hostapd.conf"
check_eq "patched lines left out for their peer" "ssid=lab
mppc" "$(SRC_DIR=$work/src strip_patched hostapd "$work/hostapd.conf")"
check_eq "other peers keep every line" "$(cat "$work/hostapd.conf")" \
    "$(SRC_DIR=$work/src strip_patched dnsmasq "$work/hostapd.conf")"

# ---- the sandbox-side helpers ----
if ((EUID == 0)); then
    rc=0
    (SANDBOX_STUBS="/usr/sbin/sbxpath" sandbox_reexec "$@") || rc=$?
    check_eq "helpers inside the sandbox" 0 "$rc"
else
    skip_check "helpers inside the sandbox" "the sandbox needs root"
fi
finish
