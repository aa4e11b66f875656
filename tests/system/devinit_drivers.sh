#!/usr/bin/env bash
# Driver detection for add-in Ethernet adapters, against a fixture PCI
# device list and a recording modprobe that adds a real "eth" interface for
# the modules that drive a card, fails for one that does not load, and does
# nothing for the rest.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
source "$SRC_DIR/tests/lib/devinit.sh" || exit 1
SANDBOX_STUBS=$DEVINIT_STUBS sandbox_reexec "$@"

ip link add probe0 type veth peer name probe1 2>/dev/null || skip "no veth support"
ip link del probe0

# Three modules of the list that the machine does not have already (in the
# list's order), and one that it has: never tried, never unloaded, kept
# when it was remembered.
picked=()
for m in 3c59x 8139too e1000 forcedeth igb natsemi pcnet32 r8169 sky2 tg3 tulip; do
    loaded_on_host "$m" || picked+=("$m")
done
((${#picked[@]} >= 3)) || skip "the machine has most test modules loaded"
card1=${picked[0]} card2=${picked[1]} broken=${picked[2]}
resident=
for m in virtio_net e1000e igb vmxnet3 hv_netvsc r8169 e1000; do
    if loaded_on_host "$m"; then resident=$m; break; fi
done

# The recording modprobe: a card's module adds eth<N>.
cat >/run/sandbox/stubs/modprobe <<EOF
#!/bin/sh
echo "modprobe \$*" >>/run/sandbox/calls.log
case "\$*" in
    $card1|$card2) n=\$(ls /sys/class/net | grep -c '^eth'); ip link add eth\$n type veth peer name peer\$n ;;
    $broken) exit 1 ;;
esac
exit 0
EOF
chmod 0755 /run/sandbox/stubs/modprobe

# The PCI modules named in the calls, in order: what comes before the USB
# detection's first module (sysinit's board drivers follow it).
pci_calls() {
    module_calls | grep '^modprobe' |
        sed -E '/^modprobe (usb-common|nls_base|usbcore|usbnet|cdc_ether|cdc_ncm|cdc-wdm|ixp400th)$/,$d'
}

pci_devices "0010	8086100e	b	febc0000" "0018	10ec8139	a	0000c001"
add_stub mount
[[ -n $resident ]] && nv_seed "pcidrivers=$resident"
service detectdrivers start
sorted() { tr ' ' '\n' | sort | tr '\n' ' '; }
check_eq "the modules that added a port are remembered${resident:+, and the resident one}" \
    "$(echo $card1 $card2 $resident | sorted)" "$(nvram get pcidrivers | sorted)"
check_contains "... in the list's order" "$card1 $card2" "$(nvram get pcidrivers | tr -s ' ' | sed "s/ $resident\b//; s/^$resident //")"
check_eq "two ports appeared" 2 "$(ls /sys/class/net | grep -c '^eth')"
check "the adapters are remembered by their hash" \
    grep -Eqx '[0-9a-f]{32}' <(nvram get pci_detected)
check_contains "a module that fails to load is unloaded" "modprobe $broken
modprobe -r $broken" "$(pci_calls)"
check_contains "one that adds no port is unloaded" "modprobe yellowfin
modprobe -r yellowfin" "$(pci_calls)"
check_not_contains "a card's module stays" "modprobe -r $card1" "$(pci_calls)"
if [[ -n $resident ]]; then
    check_eq "a module the kernel has is neither tried nor unloaded" "" \
        "$(pci_calls | grep -E "^modprobe (-r )?$resident\$")"
else
    skip_check "a module the kernel has" "no module of the list is loaded here"
fi

# The table: what the next search loads, by what changed.
#   name | what the test changes first | how it searches | full search?
cases=(
    "same adapters at boot|:|sysinit|no"
    "new adapters at boot|pci_devices '0010	8086100e	b' '0020	14e41677	c'|sysinit|yes"
    "same adapters, forced|:|detectdrivers|yes"
    "nothing remembered|nvram set pcidrivers=|sysinit|yes"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name change how full <<<"$c"
    eval "$change"
    clear_calls
    service "$how" start >/dev/null 2>&1
    if [[ $full == yes ]]; then
        check_contains "$name: every module is tried" "modprobe $broken" "$(pci_calls)"
    else
        check_eq "$name: only the remembered modules" "$(for m in $(nvram get pcidrivers); do
            echo "modprobe $m"; done)" "$(pci_calls)"
    fi
done
finish
