// Tagged VLAN interfaces (802.1Q and 802.1ad) from "vlan_tags".
#pragma once

void start_vlantagging();
void stop_vlantagging();
