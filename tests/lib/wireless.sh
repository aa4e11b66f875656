# Shell helpers for the wireless system tests: radios as fixtures (a
# /sys/class/ieee80211 tree), an iw stand-in that records its calls and
# describes each phy from a fixture file, and network interfaces standing in
# for the radios' interfaces.  Source after common.sh, inside the sandbox.

WIFI_FIXTURES=$SRC_DIR/tests/fixtures/wireless

# wifi_radios PHY:FIXTURE...: radio N is the N-th argument, phy PHY
# (its kernel index is N), described by tests/fixtures/wireless/FIXTURE.txt
# when iw is asked about it.  Installs the iw stand-in.
wifi_radios() {
    local n=0 spec phy fixture
    mock_dir /sys/class/ieee80211 || return 1
    mkdir -p /run/sandbox/stubs
    for spec in "$@"; do
        phy=${spec%%:*} fixture=${spec#*:}
        mkdir -p "/sys/class/ieee80211/$phy/device/net"
        echo "$n" >"/sys/class/ieee80211/$phy/index"
        cp "$WIFI_FIXTURES/$fixture.txt" "/run/sandbox/stubs/iw.$phy.info"
        n=$((n + 1))
    done
    cat >/run/sandbox/stubs/iw <<'STUB'
#!/bin/sh
# iw stand-in: records the call like the recording stub; "iw phy P info"
# prints the phy's fixture.
line=iw
for arg in "$@"; do line="$line $arg"; done
printf '%s\n' "$line" >>/run/sandbox/calls.log
if [ "$1" = phy ] && [ "$3" = info ]; then
    [ -f "/run/sandbox/stubs/iw.$2.info" ] || exit 237
    cat "/run/sandbox/stubs/iw.$2.info"
fi
exit 0
STUB
    chmod 0755 /run/sandbox/stubs/iw
    hash -r
}

# wifi_netdev PHY NAME...: veth devices standing in for interfaces the
# radio's driver would make, listed under the phy as the kernel lists them.
wifi_netdev() {
    local phy=$1 name
    shift
    for name in "$@"; do
        ip link add "$name" type veth peer name "${name}p" || return 1
        ip link set "${name}p" up
        mkdir -p "/sys/class/ieee80211/$phy/device/net/$name"
    done
}

# hostapd_parses FILE: the stock hostapd reads FILE (without the lines
# only the platform's build knows) and gets as far as starting the driver.
hostapd_parses() {
    local file=$1 stock out
    stock=$(mktemp /tmp/stock.XXXXXX)
    strip_patched hostapd "$file" >"$stock" || return 1
    out=$(timeout 10 /usr/sbin/hostapd -dd "$stock" 2>&1)
    rm -f "$stock"
    if grep -q 'errors found in configuration file\|Line [0-9]*:' <<<"$out" ||
        ! grep -q "nl80211: 'nl80211' generic netlink not found\|nl80211 driver initialization failed" <<<"$out"; then
        printf '%s\n' "$out" | grep -v '^random:' | head -n 30
        return 1
    fi
}

# supplicant_parses FILE: the stock wpa_supplicant reads FILE (without the
# lines only the platform's build knows) and gets as far as starting the
# driver.
supplicant_parses() {
    local file=$1 stock out
    stock=$(mktemp /tmp/stock.XXXXXX)
    strip_patched wpa_supplicant "$file" >"$stock" || return 1
    out=$(timeout 10 /usr/sbin/wpa_supplicant -dd -Dnl80211 -iwlan0 -c "$stock" 2>&1)
    rm -f "$stock"
    if grep -q 'Failed to read or parse configuration' <<<"$out" ||
        ! grep -q "Failed to initialize driver\|nl80211: 'nl80211' generic netlink not found" <<<"$out"; then
        printf '%s\n' "$out" | grep -v '^random:' | head -n 30
        return 1
    fi
}
