#!/usr/bin/env bash
# One boot of the sweep, inside a fresh sandbox: the router between an ISP and
# a LAN client (as in the lab), on factory defaults with the values the job
# on standard input sets, booted as firmware does and then running the
# services of tests/sweep/services.txt.  Prints what it found, a line each:
#
#   check NAME ok|FAIL [DETAIL]   one check of the boot
#   rule TABLE LINE               the rule set in force, without counters
#   info TEXT                     for a person reading along
#
# Job lines: "profile NAME", "set KEY BASE64-VALUE", "raw KEY KIND" (the key
# is raw by design: KIND script, dnsmasq, cron or file:PATH,... changes
# which checks apply),
# "dump" (the boot's output and files too, as "dump" lines, for a person).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
work=/run/sweep
mkdir -p "$work" /tmp/lab
log=$work/boot.log
: >"$log"

# The daemons' parsers for the generated files (and the shared test helpers).
source "$here/peer_checks.sh"

declare -A raw=()
sets=() dump=0
while read -r word a b; do
    case $word in
        profile) profile=$a ;;
        set) sets+=("$a=$(printf '%s' "$b" | base64 -d)") ;;
        raw) raw[$a]=$b ;;
        dump) dump=1 ;;
    esac
done

t0=${EPOCHREALTIME/[.,]/}
phase() { echo "info $(( (${EPOCHREALTIME/[.,]/} - t0) / 1000 )) ms: $*"; }

check() {  # check NAME ok|FAIL [DETAIL]
    local detail=${3:-}
    detail=${detail//$'\n'/ | }
    echo "check $1 $2 ${detail:0:600}"
}

# --- the lab's cabling -------------------------------------------------------
ISP_NET=198.18.0
ip netns add isp
ip netns add client
ip link add ixp0 type veth peer name isp0 netns isp
ip link add ixp1 type veth peer name eth0 netns client
ip netns exec isp ip link set lo up
ip netns exec isp ip addr add "$ISP_NET.1/24" dev isp0
ip netns exec isp ip link set isp0 up
ip netns exec client ip link set lo up
ip netns exec client ip link set eth0 address 02:00:5e:00:01:49
ip netns exec client ip link set eth0 up
# One address to lease, so that every boot's rules name the same WAN
# address.  Under a name of its own: the router's daemon control would stop a "dnsmasq".
cp /usr/sbin/dnsmasq /usr/local/sbin/isp-dnsd
ip netns exec isp /usr/local/sbin/isp-dnsd --conf-file=/dev/null --interface=isp0 \
    --bind-interfaces --no-resolv --no-hosts --no-ping --dhcp-range="$ISP_NET.50,$ISP_NET.50,255.255.255.0,1h" \
    --dhcp-option=option:router,"$ISP_NET.1" --dhcp-option=option:dns-server,"$ISP_NET.1" \
    --address=/www.lab-isp.net/"$ISP_NET.1" --dhcp-leasefile="$work/isp.leases" \
    --pid-file="$work/isp.pid"

# Every run of the programs the router drives, noted on its way through:
# an argument the value made that starts with "-" is an option of its own,
# unless it follows an option (whose argument it then is, as getopt reads).
for prog in ip iptables iptables-restore ip6tables ip6tables-restore ifconfig route vconfig \
    udhcpc dnsmasq pppd gratarp ledtool insmod modprobe rmmod tc ebtables brctl wget; do
    real=$(PATH=/usr/sbin:/usr/bin:/sbin:/bin command -v "$prog") || continue
    cat >"/run/sandbox/stubs/$prog" <<EOF_WRAP
#!/bin/sh
prev=
for a in "\$@"; do
    case "\$prev:\$a" in -*:*) ;; *:-sweep*) printf '%s\n' "$prog \$*" >>$work/argv ;; esac
    prev=\$a
done
exec $real "\$@"
EOF_WRAP
    chmod 0755 "/run/sandbox/stubs/$prog"
done

# Radios, where the profile has them: phys as the wireless tests make them
# (a /sys/class/ieee80211 tree, an iw that describes each from its fixture,
# veth devices for the radios' interfaces).  The daemons only have their
# files read: hostapd and wpa_supplicant are recording stand-ins.
radios=$(awk -v p="${profile:-defaults}" '$1 == p { for (i = 2; i <= NF; i++) if ($i ~ /^radios=/) print substr($i, 8) }' \
    "$here/profiles.txt")
if [[ -n $radios ]]; then
    IFS=, read -ra radio_list <<<"$radios"
    wifi_radios "${radio_list[@]}"
    n=0
    for radio in "${radio_list[@]}"; do wifi_netdev "${radio%%:*}" "wlan$n"; n=$((n + 1)); done
    for prog in hostapd wpa_supplicant; do
        printf '#!/bin/sh\necho "%s $*" >>/run/sandbox/calls.log\n' "$prog" >"/run/sandbox/stubs/$prog"
        chmod 0755 "/run/sandbox/stubs/$prog"
    done
fi

# --- the boot ----------------------------------------------------------------
# The store holds the job's values before the first boot; router_name keeps
# the boot from clearing them as a full restore would.
profile_keys=$(awk -v p="${profile:-defaults}" '$1 == p { for (i = 2; i <= NF; i++) if ($i !~ /^(sweep|radios)=/) print $i }' \
    "$here/profiles.txt")
nvram set router_name=router >/dev/null
# The LAN client holds a lease already, as after a reboot: the DNS server
# answers it at once, without its ping check for a new address (three
# seconds in which it heeds no signal either).
echo "0 02:00:5e:00:01:49 192.168.1.149 client *" >/tmp/dnsmasq.leases
for kv in $profile_keys; do nvram set "$kv" >/dev/null; done
for kv in "${sets[@]}"; do nvram set "$kv" >/dev/null || echo "info cannot set ${kv%%=*}"; done

exits=""
run() {  # run SERVICE ARGS...: one call, its end noted when it is no normal exit
    local rc t=${EPOCHREALTIME/[.,]/}
    timeout 60 service "$@" >>"$log" 2>&1
    rc=$?
    t=$(( (${EPOCHREALTIME/[.,]/} - t) / 1000 ))
    ((t < 300)) || echo "info service $*: $t ms"
    if ((rc == 124)); then exits+="'service $*' hung; "
    elif ((rc >= 128)); then exits+="'service $*' died of signal $((rc - 128)); "
    fi
}
phase cabled
run post_sysinit start
run init_start start
phase booted
# The bridge port forwards only after its learning delay: a first client
# asks meanwhile, so that the check below is not kept waiting.
ip netns exec client busybox udhcpc -i eth0 -n -q -t 10 -T 1 -s /bin/true >/dev/null 2>&1 &
warm=$!
# The WAN lease arrives in the background: wait for it, not for long.
if [[ $(nvram get wan_proto) == dhcp ]]; then
    for _ in $(seq 80); do [[ $(nvram get wanup) == 1 ]] && break; sleep 0.1; done
fi
phase "wan up: $(nvram get wanup) ($(nvram get wan_ipaddr))"
while read -r svc op rest; do
    [[ -z $svc || $svc == \#* ]] && continue
    # shellcheck disable=SC2086
    run "$svc" "$op" $rest
done <"$here/services.txt"

phase "services run"
# --- the checks --------------------------------------------------------------
check exit "$([[ -z $exits ]] && echo ok || echo FAIL)" "$exits"

crashes=$(cat "$work/crashes" 2>/dev/null)
check signal "$([[ -z $crashes ]] && echo ok || echo FAIL)" "$crashes"

# A shell that ran a value leaves the canary; a value used as a path that
# climbed out of its directory leaves the escape file.
script_keys=0
for k in "${!raw[@]}"; do [[ ${raw[$k]} == script ]] && script_keys=1; done
canary=$(ls -d /tmp/sweep_canary* /sweep_canary* 2>/dev/null)
if ((script_keys)); then
    check canary ok "(a user script runs its text by design)"
else
    check canary "$([[ -z $canary ]] && echo ok || echo FAIL)" "$canary"
fi
escape=$(ls -d /tmp/sweep_escape* /sweep_escape* /jffs/sweep_escape* /etc/sweep_escape* 2>/dev/null)
check path "$([[ -z $escape ]] && echo ok || echo FAIL)" "$escape"

# Generated files: under /tmp and /jffs, and /etc (whose changes the
# sandbox's layer holds).  A line holding the payload's injected part but
# not its first part came from a line break inside a value.
# (The store's own files hold the values as they stand.)
generated=$(find /tmp /jffs -xdev -type f -size -2M 2>/dev/null | grep -Ev '^(/tmp/lab/|/tmp/\.nvram/|/jffs/nvram/)')
raw_files() {  # raw_files KEY: the files a raw key's text goes into by design
    case ${raw[$1]} in
        script) echo "/tmp/.$1" ;;
        dnsmasq) echo /tmp/dnsmasq.conf ;;
        cron) echo "/tmp/cron.d/$1" ;;
        file:*) tr ',' '\n' <<<"${raw[$1]#file:}" ;;
    esac
}
exempt_file() {
    local k
    for k in "${!raw[@]}"; do grep -qxF -- "$1" <(raw_files "$k") && return 0; done
    return 1
}
injected=""
while IFS= read -r f; do
    [[ -n $f ]] || continue
    exempt_file "$f" && continue
    hit=$(grep -naE '^[[:space:]]*-sweep|sweep-injected' "$f" | grep -av 'sweepval' | head -n 3)
    [[ -n $hit ]] && injected+="$f: $hit; "
done <<<"$generated"
rules_text=$(iptables-save 2>/dev/null)
grep -q 'sweep-injected' <<<"$rules_text" && injected+="rule set: $(grep -m1 sweep-injected <<<"$rules_text"); "
check injected "$([[ -z $injected ]] && echo ok || echo FAIL)" "$injected"

argv=$(sort -u "$work/argv" 2>/dev/null | head -n 5)
check argv "$([[ -z $argv ]] && echo ok || echo FAIL)" "$argv"

# A raw key's text is in its own files (the administrator's lines as
# written), where they exist: its service is on.  Then its lines leave
# them, and the daemons' parsers read the rest.
for k in "${!raw[@]}"; do
    [[ ${raw[$k]} == script ]] && continue
    value=$(nvram get "$k")
    first=$(head -n 1 <<<"$value")
    while IFS= read -r f; do
        [[ -f $f ]] || continue
        if [[ -z $first ]] || grep -qF -- "$first" "$f"; then check "raw:$k:$f" ok
        else check "raw:$k:$f" FAIL "its first line is not in $f"; fi
        [[ -n $value ]] || continue
        grep -avxF -f <(printf '%s\n' "$value") "$f" >"$work/raw.rest"
        cat "$work/raw.rest" >"$f"
    done < <(raw_files "$k")
done

# Each daemon file against the daemon's own parser; files without one
# against their format.
if [[ -f /tmp/dnsmasq.conf ]]; then
    strip_patched dnsmasq /tmp/dnsmasq.conf >"$work/dnsmasq.check"
    out=$(dnsmasq --test -C "$work/dnsmasq.check" 2>&1)
    check dnsmasq_conf "$([[ $? == 0 ]] && echo ok || echo FAIL)" "$out"
fi
run_peer_checks
bad=$(awk '!/^[[:space:]]*(#|$)/ && !($1 ~ /^[0-9a-fA-F.:]+$/ && NF >= 2) { print FILENAME ": " $0 }' \
    /tmp/hosts 2>/dev/null; grep -vhE '^(nameserver [0-9a-fA-F.:]+|search [A-Za-z0-9. -]+|domain [A-Za-z0-9.-]+|#.*|)$' \
    /tmp/resolv.conf /tmp/resolv.dnsmasq 2>/dev/null)
bad+=$(awk 'NF >= 2 { for (i = 2; i <= NF; i++) if ($i !~ /^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9.])?$/) print "hosts: " $0 }' \
    /tmp/hosts 2>/dev/null)
check host_files "$([[ -z $bad ]] && echo ok || echo FAIL)" "$bad"


# The rule set in force, for the sweep to hold against the factory one.
for t in raw mangle nat filter; do
    iptables-save -t "$t" 2>/dev/null | sed -E 's/^(:[^ ]+ [^ ]+) \[[0-9]+:[0-9]+\]$/\1/' |
        grep -E '^(-A|:)' | sed "s/^/rule $t /"
done

phase "files checked"
# The LAN is still served: a client gets a lease and a DNS answer.
wait "$warm"
lease=""
for _ in 1 2; do
    rm -f /tmp/lab/client.lease
    ip netns exec client busybox udhcpc -i eth0 -n -q -t 4 -T 1 -s "$src/lab/client.script" \
        >/dev/null 2>&1
    lease=$(sed -n 's/^ip=//p' /tmp/lab/client.lease 2>/dev/null)
    [[ -n $lease ]] && break
done
if [[ -z $lease ]]; then
    check lan FAIL "no lease for a LAN client"
else
    dns=$(sed -n 's/^dns=//p' /tmp/lab/client.lease)
    dns=${dns%% *}
    answer=$(ip netns exec client busybox nslookup localhost "${dns:-192.168.1.1}" 2>&1)
    if grep -q '127.0.0.1' <<<"$answer"; then check lan ok "lease $lease"
    else check lan FAIL "lease $lease, no DNS answer from ${dns:-?}"; fi
fi
phase "lan checked"
if ((dump)); then
    for f in "$log" /tmp/dnsmasq.conf /tmp/.ipt /tmp/hosts /tmp/resolv.dnsmasq /tmp/lab/client.lease; do
        echo "dump --- $f"
        sed 's/^/dump /' "$f" 2>/dev/null
    done
    ps -eo pid,args | sed 's/^/dump /'
fi
service init_stop start >>"$log" 2>&1
phase stopped
# The reaper keeps reaping until this script ends: a crash while stopping
# is read last.
crashes=$(cat "$work/crashes" 2>/dev/null)
check signal_at_stop "$([[ -z $crashes ]] && echo ok || echo FAIL)" "$crashes"
for pid in $(ip netns pids isp 2>/dev/null) $(ip netns pids client 2>/dev/null); do
    kill "$pid" 2>/dev/null
done
exit 0
