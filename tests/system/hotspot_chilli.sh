#!/bin/bash
# The captive portal in the sandbox: the generic portal's files, modes and
# daemon start; a second start while the daemon runs sends it SIGHUP and
# starts no other; the stop removes the files.  The hotspot service mode
# switches the portal on and off again, presets the SSID once and registers
# once, over HTTPS.  The tunnel hooks run for real against the kernel with
# the environment the daemon gives them.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="modprobe insmod wget cron" sandbox_reexec "$@"

syslog_start
mode() { stat -c %a "$1"; }

# A stand-in daemon: records how it was started and daemonises as chilli
# does, leaving a process called chilli that notes each SIGHUP.
cat >/run/sandbox/stubs/chilli <<'EOF'
#!/bin/bash
echo "CHILLISTATEDIR=$CHILLISTATEDIR $*" >>/tmp/chilli.starts
(exec -a chilli bash -c 'trap "echo hup >>/tmp/chilli.hups" HUP; while :; do sleep 0.1; done') \
    </dev/null >/dev/null 2>&1 &
EOF
chmod 755 /run/sandbox/stubs/chilli
: >/tmp/chilli.starts
running() { pgrep -f '^chilli -c trap' >/dev/null; }
starts() { wc -l </tmp/chilli.starts; }

# --- The generic portal ----------------------------------------------------
mkdir -p /jffs/etc/chilli
printf '#!/bin/sh\nlogger mine\n' >/jffs/etc/chilli/con-up.sh
nv_seed chilli_enable=1 chilli_interface=wlan0 chilli_radius=10.0.0.5 chilli_pass=radpass \
    chilli_url=https://login.example.net/ "fon_userlist=alice=pw1 bob" jffs_mounted=1 \
    wan_proto=disabled "chilli_additional=locationname Lobby"$'\r\n'"coaport 3799"$'\r\n'
service chilli start >/tmp/out 2>&1
check_eq "the daemon is started on the generic file, its state directory in the environment" \
    "CHILLISTATEDIR=/var/run/chilli1 --statedir=/var/run/chilli1 --pidfile=/var/run/chilli1/chilli.pid -c /tmp/chilli/chilli.conf" \
    "$(cat /tmp/chilli.starts)"
check_contains "tun is loaded" "modprobe tun" "$(calls)"
check_eq "modes: directory, hooks, files with secrets, state" "700 700 700 600 600 700" \
    "$(mode /tmp/chilli) $(mode /tmp/chilli/ip-up.sh) $(mode /tmp/chilli/ip-down.sh) $(mode /tmp/chilli/chilli.conf) $(mode /tmp/chilli/fonusers.local) $(mode /var/run/chilli1)"
check_file_eq "local users: only user=password words" /tmp/chilli/fonusers.local $'alice:pw1\n'
check_eq "the pasted lines are stored without CR" "locationname Lobby"$'\n'"coaport 3799" \
    "$(nvram get chilli_additional | tr '\r' '~')"
check_eq "and written as they are" "locationname Lobby|coaport 3799" \
    "$(tail -n 2 /tmp/chilli/chilli.conf | paste -sd'|')"
check_file_eq "the user's own con-up.sh is kept" /jffs/etc/chilli/con-up.sh $'#!/bin/sh\nlogger mine\n'
check_file_eq "a missing con-down.sh is made" /jffs/etc/chilli/con-down.sh $'#!/bin/sh\n'
check_eq "both 0700" "700 700" "$(mode /jffs/etc/chilli/con-up.sh) $(mode /jffs/etc/chilli/con-down.sh)"
check "the daemon runs" wait_for 5 running
syslog_new chillispot
check_contains "the start is logged" "chillispot: successfully started" "$logged"

# A start while it runs: it rereads its files, no second daemon.
rm -f /tmp/chilli.hups
nvram set chilli_radius=10.0.0.9
service chilli restart >/tmp/out 2>&1
check "a running daemon gets SIGHUP" wait_for 5 test -s /tmp/chilli.hups
check_eq "and no second one is started" 1 "$(starts)"
check_contains "with the new file" "radiusserver1 10.0.0.9" "$(cat /tmp/chilli/chilli.conf)"

service chilli stop >/tmp/out 2>&1
check_not "the stop ends the daemon" running
for f in /tmp/chilli/chilli.conf /tmp/chilli/ip-up.sh /tmp/chilli/ip-down.sh /var/run/chilli1; do
    check_not "and removes $f" test -e "$f"
done

# --- The hotspot service ---------------------------------------------------
: >/tmp/chilli.starts
clear_calls
nv_seed chilli_enable=0 hotss_enable=1 hotss_interface=wlan1 hotss_operatorid=op1 \
    hotss_locationid=loc7 et0macaddr_safe=00:11:22:33:44:55 wl0_hwaddr=00:11:22:33:44:55 \
    wl0_ssid=home
nvram unset hotss_remotekey
service chilli start >/tmp/out 2>&1
check_eq "it switches the portal on, marked as switched on by it" "1 0" \
    "$(nvram get chilli_enable) $(nvram get chilli_def_enable)"
check_eq "the SSID preset" "HotSpot-op1_loc7 1" "$(nvram get wl0_ssid) $(nvram get hotss_preconfig)"
check_eq "the remote key from the router's MAC" 862820460627 "$(nvram get hotss_remotekey)"
check "registration over HTTPS, values encoded, as one argument" wait_for 5 grep -qxF \
    "wget -q -T 30 -O /dev/null https://checkalive.hotspot.invalid/up.php?mac=00-11-22-33-44-55&operator=op1&location=loc7&remotekey=862820460627" \
    /run/sandbox/calls.log
syslog_new hotspotsystem
check_contains "the hotspot service's start is logged" "hotspotsystem: successfully started" "$logged"
check_contains "the request is logged without its URL" "wget -q -T 30 -O /dev/null ****" "$(cat /tmp/messages)"
check_not "nor the key anywhere in the log" grep -q 862820460627 /tmp/messages
check_contains "the guard on the first start already" \
    'iptables -t filter -I INPUT -i wlan1 ! -s $NET/$MASK -j DROP' "$(cat /tmp/chilli/ip-up.sh)"
check_eq "the daemon runs on the hotspot service's file (0600)" \
    "-c /tmp/chilli/hotss.conf 600" "$(grep -o -- '-c .*' /tmp/chilli.starts) $(mode /tmp/chilli/hotss.conf)"
check_not "no generic file beside it" test -e /tmp/chilli/chilli.conf
check_contains "the scheduler is started again" "cron" "$(calls)"
check "the daemon runs" wait_for 5 running

# Once only: the SSID the user set afterwards and the key stay.
clear_calls
nvram set wl0_ssid=mine
service chilli start >/tmp/out 2>&1
check_eq "no second preset" mine "$(nvram get wl0_ssid)"
check_not_contains "no second registration" "wget" "$(calls)"
check_eq "the running daemon is not started again" 1 "$(starts)"

# The hotspot service goes: the portal it switched on goes with it.
nvram set hotss_enable=0
service chilli start >/tmp/out 2>&1
check_eq "switched off again" "0 0" \
    "$(nvram get chilli_enable) $(nvram show 2>/dev/null | grep -c '^chilli_def_enable=')"
check_not "and stopped" running
check_not "its file removed" test -e /tmp/chilli/hotss.conf

# --- The hooks against the kernel -------------------------------------------
command -v iptables-save >/dev/null || skip "iptables is not installed"
[[ -c /dev/net/tun ]] || { mkdir -p /dev/net && mknod /dev/net/tun c 10 200 2>/dev/null; }
ip tuntap add dev tun0 mode tun 2>/dev/null || skip "no tun device in this kernel"
ip link add wlan0 type veth peer name wlan0p || skip "no veth in this kernel"
ip link add eth0 type veth peer name eth0p
echo 0 >/proc/sys/net/ipv4/conf/wlan0/rp_filter
iptables -N logaccept
iptables -N logdrop
ours() { iptables-save | grep -E -- '(tun0|wlan0|10\.1\.0\.0)' | grep -v '^:'; }
hook() { env -i PATH="$PATH" DEV=tun0 NET=10.1.0.0 MASK=255.255.255.0 "$1" >/dev/null 2>&1; }

# hook_case NAME KEY=VALUE...: writes the hooks for the store, runs ip-up
# twice, checks what iptables-save shows (the expected lines on stdin),
# then runs ip-down and checks that nothing of it is left.
hook_case() {
    local name=$1 want
    shift
    want=$(cat)
    nv_seed chilli_enable=1 hotss_enable=0 chilli_interface=wlan0 "$@"
    service chilli start >/tmp/out 2>&1
    hook /tmp/chilli/ip-up.sh
    hook /tmp/chilli/ip-up.sh
    check_eq "$name: ip-up twice, each rule once" "$want" "$(ours | LC_ALL=C sort)"
    check_eq "$name: rp_filter on the portal interface" 1 "$(cat /proc/sys/net/ipv4/conf/wlan0/rp_filter)"
    hook /tmp/chilli/ip-down.sh
    check_eq "$name: ip-down removes them" "" "$(ours)"
    echo 0 >/proc/sys/net/ipv4/conf/wlan0/rp_filter
}

hook_case "no WAN, no logging" wan_proto=disabled log_enable=0 <<'EOF'
-A FORWARD -i tun0 -j ACCEPT
-A FORWARD -o tun0 -j ACCEPT
-A INPUT ! -s 10.1.0.0/24 -i wlan0 -j DROP
-A INPUT -i tun0 -j ACCEPT
-A POSTROUTING -s 10.1.0.0/24 -j MASQUERADE
EOF
hook_case "static WAN, logging level 2" wan_proto=static wan_ifname=eth0 wan_ipaddr=203.0.113.5 \
    log_enable=1 log_level=2 <<'EOF'
-A FORWARD -i tun0 -j logaccept
-A FORWARD -o tun0 -j logaccept
-A INPUT ! -s 10.1.0.0/24 -i wlan0 -j logdrop
-A INPUT -i tun0 -j logaccept
-A POSTROUTING -s 10.1.0.0/24 -o eth0 -j SNAT --to-source 203.0.113.5
EOF

finish
