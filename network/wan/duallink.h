// Dual link: policy routing for a pair of routers with wireless uplinks,
// the LAN's traffic sent through the other unit's uplink table.
#pragma once

void start_duallink();
