// Device-private requests of the legacy driver family (wireless extensions),
// for radios that have no mac80211 driver.
#pragma once

#include <cstddef>

// The legacy driver's scan-results request (device-private request 9).
constexpr int kLegacyScanResults = 0x89f9;

// Sends the device-private request to ifname with buffer (length bytes) for
// the answer: the number of bytes the driver gave, or -1 (no such
// interface, a name that is none, or the driver refused).
int do80211priv(const char *ifname, int request, void *buffer, size_t length);
