// Queries about the LAN side that several services share: which bridge an
// interface belongs to and that bridge's settings, the MTU and queue length
// to give an interface, the board's base MAC address and MAC arithmetic.
// All answers come from the configuration store and the kernel; nothing is
// changed here.
#pragma once

#include <cstddef>

// The bridge that "bridgesif" assigns to name (a record "bridge>name>..."),
// otherwise "lan_ifname" ("br0" when unset).  buffer: at least 16 bytes.
char *getBridge(const char *name, char *buffer, size_t size);
// Spanning-tree state of a bridge: field 1 of its "bridges" record ("On" or
// "Off"); for a bridge without a record, "lan_stp" (default off).  1 or 0.
int getBridgeSTP(const char *bridge);
// Maximum age and forward delay in seconds: fields 5 and 4 of the bridge's
// "bridges" record, 20 and 15 when missing.
int getBridgeMaxAge(const char *bridge);
int getBridgeForwardDelay(const char *bridge);

// The MTU to give an interface, as text: "<name>_mtu" when it is a number
// from 576 to 9000, otherwise "1500".
const char *getMTU(const char *name);
// The transmit queue length: "<name>_txq" when it is a number up to 100000,
// otherwise "1000".
const char *getTXQ(const char *name);

// The board's base MAC address: "et0macaddr_safe", "et0macaddr" or the
// hardware address of ixp0, the first that is a valid address; "" when none.
// buffer: at least 18 bytes.
char *getSystemMac(char *buffer);
// Adds or subtracts one, with carry across all six bytes, in place.  Accepts
// "AA:BB:CC:DD:EE:FF" (any case, ':' or '-') and "AABBCCDDEEFF"; the
// separators stay, the digits come out upper case.  false (text unchanged)
// when the text is not an address.
bool MAC_ADD(char *text);
bool MAC_SUB(char *text);

// The legacy wireless device ("wifi0") when it exists, otherwise "".
const char *get_wdev();
// Instance number of a wireless interface name ("wl0", "wlan1" -> 0, 1), -1
// when the name carries none.
int get_wl_instance(const char *name);
