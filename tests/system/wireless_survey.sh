#!/bin/bash
# The site survey on a radio fixture.  This kernel has no nl80211, so the
# scan's replies are checked by the unit tests; here the program itself:
# the scan command, the table of 256 empty records written whole in place
# of a link planted at its path, interface names refused before any
# command, and the legacy path that gets no results and leaves no file.
source "$SRC_DIR/tests/lib/common.sh"
SANDBOX_STUBS="iwlist" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/wireless.sh"

command -v python3 >/dev/null || skip "python3 is not installed"
wifi_radios phy0:phy_2g_n
wifi_netdev phy0 wlan0 wlan0.1
nv_seed wifi_display=wlan0

# Every record zero but numsta (bytes 224-225) at -1: "ok" or what differs.
empty_table() {
    python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
assert len(data) == 256 * 248, len(data)
for n in range(256):
    rec = data[n * 248:(n + 1) * 248]
    want = bytes(224) + b'\xff\xff' + bytes(22)
    assert rec == want, (n, rec.hex())
PY
}

# --- mac80211 path ------------------------------------------------------------
echo keep >/tmp/target
ln -s /tmp/target /tmp/site_survey
clear_calls
err=$(service site_survey main 2>&1 >/dev/null) && rc=0 || rc=$?
check_eq "returns 0" 0 "$rc"
check_eq "scans on wifi_display" "iw dev wlan0 scan" "$(calls)"
check "the table replaced the planted link" test -f /tmp/site_survey -a ! -L /tmp/site_survey
check_eq "the link's target is untouched" keep "$(cat /tmp/target)"
check "256 empty records, stations unknown" empty_table /tmp/site_survey
check_eq "no network, no line" "" "$err"
check_eq "mode of the table" 644 "$(stat -c %a /tmp/site_survey)"

clear_calls
service site_survey main wlan0.1 2>/dev/null
check_eq "an argument names the interface to scan on" "iw dev wlan0.1 scan" "$(calls)"

clear_calls
err=$(service site_survey main '-x;reboot' 2>&1) && rc=0 || rc=$?
check_eq "a name that is none is refused" 1 "$rc"
check_contains "and said so" "no interface name" "$err"
check_eq "no command ran" "" "$(calls)"
check_not "the old table is gone" test -e /tmp/site_survey

# --- Legacy path ----------------------------------------------------------------
# A device without a mac80211 phy: the legacy driver's request, which a
# plain device refuses.
ip link add ath0 type veth peer name ath0p
nv_seed wifi_display=ath0
service site_survey main >/dev/null 2>&1
clear_calls
err=$(service site_survey main 2>&1) && rc=0 || rc=$?
check_eq "legacy scan command" "iwlist ath0 scan" "$(calls)"
check_eq "no results is a failure" 255 "$rc"
check_eq "and says so" "unable to get scan results" "$err"
check_not "no table is left" test -e /tmp/site_survey

finish
