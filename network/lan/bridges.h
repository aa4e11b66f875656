// Bridges beyond br0 ("bridges") and bridge ports with their per-port
// settings ("bridgesif"): the operations, and the one path every service
// takes to put an interface into a bridge.
#pragma once

#include <optional>
#include <string>

// Port settings of one "bridgesif" record; a field that is missing or empty
// is left as the kernel has it.
struct PortSettings {
  std::optional<int> priority, hairpin, stp, path_cost;
};

// Puts port into bridge (nothing when it already is one of its ports), then
// applies settings in the order priority, hairpin, spanning tree, path cost.
// Each refusal of the kernel is logged by the platform; the rest goes on.
// 0 when the port is in the bridge.
int add_bridge_port(const char *bridge, const char *port, const PortSettings &settings = {});
// Applies settings to a port that is already in bridge.
void apply_port_settings(const char *bridge, const char *port, const PortSettings &settings);

// The bridge that "bridgesif" assigns to interface, copied into buffer (256
// bytes) and returned; null when no good record names it.
char *bridge_of_interface(const char *interface, char *buffer);

void start_bridging();
void stop_bridging();
void start_bridgesif();
void stop_bridgesif();
// service setportprio main <bridge> <interface>: the settings of every
// "bridgesif" record of interface, applied to it in bridge.
int setportprio_main(int argc, char **argv);
