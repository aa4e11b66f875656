// Switch port VLANs through the switch driver's /proc/switch interface, and
// the VLAN interfaces of the processor port.
#pragma once

// The interface the switch is reached through: the first of eth0, eth1, eth2
// with /proc/switch/<name>/enable; eth0 when none has it.
const char *find_switch_interface();
// From the per-port table "port<N>vlans" (setup_vlans) and from the per-VLAN
// port lists "vlan<N>ports" (config_vlan).
void start_setup_vlans();
void start_config_vlan();
