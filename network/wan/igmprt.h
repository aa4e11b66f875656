// The multicast (IGMP) proxy: forwards multicast such as IPTV from the
// upstream interface to the LAN and the other downstream interfaces.
#pragma once

// Writes /tmp/igmpproxy.conf and, when there is a downstream interface and
// no proxy runs yet, starts one.
void start_igmprt();
void stop_igmprt();
