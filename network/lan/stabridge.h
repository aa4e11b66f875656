// The client-bridge relay: relayd between a wireless client interface and
// its bridge.
#pragma once

void start_stabridge();
void stop_stabridge();
