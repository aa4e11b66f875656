# Helpers for the device initialisation tests.

# Every program through which devinit and sysinit act on the host, stubbed:
# mounts, device nodes, module loads, the kernel log level, the clock, the
# flash and the board's tools.  (mount is added by the test itself, after
# its fixtures are mounted: add_stub mount.)
DEVINIT_STUBS="mknod dmesg date hwclock modprobe insmod rmmod ledtool setmac watchdog
  /bin/tar /usr/sbin/convertnvram /sbin/mtd /etc/hotplug2.startup"

# pci_devices LINE...: a fixture /proc/bus/pci/devices with these lines.
pci_devices() {
    [[ -d /run/sandbox/pci ]] || { mock_dir /proc/bus/pci && mkdir -p /run/sandbox/pci; }
    printf '%s\n' "$@" >/proc/bus/pci/devices
}

# module_calls: the recorded module loads and unloads, one a line.
module_calls() { calls | grep -E '^(modprobe|insmod|rmmod) ' || true; }

# loaded_on_host MODULE: the kernel already has it, so nothing tries it.
loaded_on_host() { [[ -e /sys/module/${1//-/_} ]]; }
