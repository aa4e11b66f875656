# Shell helpers for the wireless system tests: radios as fixtures (a
# /sys/class/ieee80211 tree), an iw stand-in that records its calls and
# describes each phy from a fixture file, and network interfaces standing in
# for the radios' interfaces.  Source after common.sh, inside the sandbox.

WIFI_FIXTURES=$SRC_DIR/tests/fixtures/wireless

# wifi_radios PHY:FIXTURE...: radio N is the N-th argument, phy PHY
# (its kernel index is N), described by tests/fixtures/wireless/FIXTURE.txt
# when iw is asked about it.  Installs the iw stand-in.
wifi_radios() {
    local n=0 radio phy fixture
    mock_dir /sys/class/ieee80211 || return 1
    mkdir -p /run/sandbox/stubs
    for radio in "$@"; do
        phy=${radio%%:*} fixture=${radio#*:}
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

# stock_parses PEER FILE BAD GOOD CMD...: the stock PEER, run as CMD on
# FILE without the lines only the platform's build knows, prints nothing
# matching BAD and gets as far as GOOD (starting the driver); else its
# output is printed.
stock_parses() {
    local peer=$1 file=$2 bad=$3 good=$4 stock out
    shift 4
    stock=$(mktemp /tmp/stock.XXXXXX)
    strip_patched "$peer" "$file" >"$stock" || return 1
    out=$(timeout 10 "$@" "$stock" 2>&1)
    rm -f "$stock"
    if grep -q "$bad" <<<"$out" || ! grep -q "$good" <<<"$out"; then
        printf '%s\n' "$out" | grep -v '^random:' | head -n 30
        return 1
    fi
}

# hostapd_parses FILE, supplicant_parses FILE: the stock daemon reads FILE.
hostapd_parses() {
    stock_parses hostapd "$1" 'errors found in configuration file\|Line [0-9]*:' \
        "nl80211: 'nl80211' generic netlink not found\|nl80211 driver initialization failed" /usr/sbin/hostapd -dd
}
supplicant_parses() {
    stock_parses wpa_supplicant "$1" 'Failed to read or parse configuration' \
        "Failed to initialize driver\|nl80211: 'nl80211' generic netlink not found" \
        /usr/sbin/wpa_supplicant -dd -Dnl80211 -iwlan0 -c
}

# radius_files DIR IFACE NET SECRET: hostapd's own RADIUS server on IFACE
# for the clients of NET with SECRET, its EAP users in DIR/users (written
# by the caller): DIR/hostapd.conf, DIR/clients and a self-signed
# certificate DIR/server.pem (CN radius.test) with its key.
radius_files() {
    local dir=$1
    mkdir -p "$dir"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=radius.test \
        -keyout "$dir/server.key" -out "$dir/server.pem" >/dev/null 2>&1 || return 1
    printf '%s %s\n' "$3" "$4" >"$dir/clients"
    cat >"$dir/hostapd.conf" <<CONF
driver=none
interface=$2
logger_stdout=-1
logger_stdout_level=0
radius_server_clients=$dir/clients
radius_server_auth_port=1812
eap_server=1
eap_user_file=$dir/users
ca_cert=$dir/server.pem
server_cert=$dir/server.pem
private_key=$dir/server.key
CONF
}
