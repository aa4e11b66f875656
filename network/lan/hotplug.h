// Network hotplug: queue spreading for new interfaces, and the four-address
// station interfaces of an access point joining and leaving its bridge.
#pragma once

// Reads INTERFACE and ACTION from the environment the kernel's event gives.
void start_hotplug_net();
void stop_hotplug_net();  // nothing to undo
