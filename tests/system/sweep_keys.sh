#!/usr/bin/env bash
# The hostile sweep: every configuration key the program reads (collected
# from the source by tests/sweep/collect_keys.py) gets every hostile value of
# tests/sweep/payloads.txt, and the router boots on factory defaults with it
# between an ISP and a LAN client, each boot in a sandbox of its own
# (tests/sweep/boot_one.sh).  Checked: no shell ran a value, no value
# climbed out of a path, no line break in a value made a line of its own,
# no value became an option of a program the router runs, dnsmasq,
# iptables-restore and pppd accept their files, no process crashed, no
# rule the factory boot lacks (unless the key's own settings make it), the
# LAN still gets leases and DNS answers.  Keys chunk together; a failing
# chunk is halved until the keys are found.  See tests/sweep/README.md.
source "$SRC_DIR/tests/lib/common.sh"

((EUID == 0)) || skip "the sandbox needs root"
command -v python3 >/dev/null || skip "python3 is not installed"
for tool in dnsmasq iptables-restore busybox; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

# The collector itself: every form of key read in its fixture, no more.
fixture=$SRC_DIR/tests/sweep/collector_fixture.cpp
want=$(sed -n 's|^// keys: *||p' "$fixture" | tr ' ' '\n' | sort)
got=$(python3 "$SRC_DIR/tests/sweep/collect_keys.py" --formats "$fixture" | sort)
check_eq "the collector finds every form of key read in its fixture" "$want" "$got" ||
    { finish; }

exec python3 "$SRC_DIR/tests/sweep/sweep.py"
