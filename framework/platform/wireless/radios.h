// The radios of the board as the kernel shows them: which phy radio N is,
// its driver, the network interfaces on a phy, and the regulatory country
// names.  Answers come from /sys/class/ieee80211 and /sys/kernel/debug;
// the few changes go through iw.
//
// Radio N is the N-th phy in the order of the kernel's phy indexes (the
// "index" file of each /sys/class/ieee80211/phy<k>); its main interface is
// wlanN.  A radio with a legacy (non-mac80211) driver has no phy there.
#pragma once

#include <string>
#include <vector>

// The number k of radio N's phy "phy<k>"; N itself when the kernel shows no
// such radio.
int get_ath9k_phy_idx(int radio);
// "phy<k>" of radio N.
std::string radio_phy(int radio);
// The radio number of an interface name "wlanN" or "wlanN.x"; -1 for other
// names.
int radio_of_ifname(const char *ifname);
// The radio behind the interface has a mac80211 driver (a phy of its own).
bool is_mac80211(const char *ifname);
// Its driver is ath9k.
bool is_ath9k(const char *ifname);
// The phy's driver offers airtime fairness (the mac80211 debug switch).
bool has_airtime_fairness(const char *ifname);
// Vendor channels outside the regulatory plan; none on this platform.
bool issuperchannel(const char *ifname);
// Applies a radio's regulatory limits; mac80211 follows "iw reg set" on its
// own, so there is nothing left to do here.
void adjust_regulatory(int radio);

// Radios of the legacy driver show no phy: radio N has the parent network
// device wifiN instead.  How many there are (wifi0, wifi1, ... in
// /sys/class/net, counted from 0 up to the first one missing).
int legacy_radio_count();
// Cards of the EMP family, whose transmit power needs a fix; none here.
bool isEMP(const char *ifname);

// Names of the network interfaces of phy ("phy0"), or of every phy when phy
// is empty, as /sys lists them (unsorted).
std::vector<std::string> phy_netdevs(const std::string &phy);

// Applies antenna masks to radio N's phy (iw phy <phy> set antenna TX RX).
void mac80211_set_antennas(int radio, unsigned tx, unsigned rx);
// The antenna masks the hardware offers (0 when unknown).
unsigned mac80211_get_avail_tx_antenna(int radio);
unsigned mac80211_get_avail_rx_antenna(int radio);

// The interface's MAC address as six bytes; -1 when it cannot be read.
int wl_hwaddr(const char *ifname, unsigned char mac[6]);

// Two-letter ISO code of a country name ("UNITED_STATES" -> "US"); null
// when the name is not known.
const char *getIsoName(const char *country);

// Switches radio N (-1: every radio) off or on: a mac80211 radio through
// its phy's soft rfkill switch (the daemons on it stop and resume by
// themselves), or, without one, its interfaces down or up; a legacy radio's
// parent device wifiN down or up.
void radio_off(int radio);
void radio_on(int radio);
