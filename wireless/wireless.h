// Wireless: the configuration of every radio (configure.cpp), the kernel
// drivers (drivers.cpp), the per-radio setup of mac80211 radios
// (single.cpp), the access-point daemon's file (hostapd*.cpp) and the
// legacy driver's authenticator (legacy_auth.cpp), the station supplicant's
// file (supplicant*.cpp), the supervision of the daemons (supervise.cpp) and
// the legacy radio path (legacy.cpp).  See README.md.
#pragma once

#include <string>

// Service operations.
void start_configurewifi();    // configure_wifi
void start_deconfigurewifi();  // deconfigure_wifi
void start_wifi_drivers();     // loads the wireless kernel modules

// Helpers of the driver loading: the first word of the PCI device id file
// of slot s (0000:00:0<s>.0), "" when there is none; whether the last
// module load added phys (counted per process).
std::string read_pci_device_id(char slot);
bool probe_new_phy();

// The whole configuration: drivers, teardown, regulatory domain, every
// radio from the highest, daemons, bridges and addresses, br1 and the
// static WDS links.  Called by the LAN start and the supervision.
void configure_wifi();
// Stops the daemons and takes every radio's interfaces down and away.
void deconfigure_wifi();

// Starts hostapd on conffile for ifname (a running one of the same pid
// file is stopped first).
void run_hostapd(const char *conffile, const char *ifname);
// Removes every network interface of phy ("phy0"), or of every phy when
// phy is null or "".
void delete_ath9k_devices(const char *phy);

// One mac80211 radio: rates, antennas, its interfaces by mode, phy tuning,
// the daemon files, virtual interfaces and frame compression.
void configure_single_ath9k(int radio);
// The channel-width word for iw of radio dev ("wlan0").
const char *gethtmode(const char *dev);
// Applies "<ifname>_rts"/"<ifname>_rtsvalue" (iwconfig).
void setRTS(const char *ifname);
// The interface's MAC as "AA:BB:CC:DD:EE:FF" into buffer (18 bytes); false,
// buffer untouched, when it cannot be read.
bool get_wifi_mac(const char *ifname, char *buffer);

// Writes radio N's /tmp/<dev>_hostap.conf, or removes it when no access
// point of the radio is to be served.
void write_hostapd_conf(int radio);
// Vendor channels may be used on dev.
bool superchannel_allowed(const char *dev);
// The authenticator of a legacy-driver interface: hostapd for WEP or WPA,
// the RADIUS MAC authenticator for "radius", none otherwise.
void setup_legacy_authenticator(const char *ifname);

// ---------------------------------------------------------------------------
// The station supplicant.
// Writes /tmp/<if>_wpa_supplicant.conf of a mac80211 interface (adhoc 1: an
// ad-hoc cell), or removes it when there is no network to join.
void write_supplicant_conf(const char *ifname, int adhoc);
// The same for a legacy-driver interface (ssid null: "<if>_ssid"), then
// starts the supplicant on it.
void start_legacy_supplicant(const char *ifname, const char *ssid);
// Service supplicant: "supplicant main <if> [<ssid>]".
int supplicant_main(int argc, char **argv);

// ---------------------------------------------------------------------------
// Supervision of hostapd and the supplicant: mode 0 restarts a dead daemon,
// 1 restarts every one, 2 also one whose pid file is missing.
void check_wifi_daemons(int mode);
// One interface; true when it rebuilt the whole wireless configuration.
bool check_wifi_daemon(const char *ifname, int mode);
void start_checkhostapd();             // check_wifi_daemons(0)
void start_restarthostapd();           // check_wifi_daemons(1)
void start_restarthostapd_ifneeded();  // check_wifi_daemons(2)
// The security LEDs from the radios' security words.
void start_ses_led_control();

// ---------------------------------------------------------------------------
// The legacy radio path: radio N's parent device wifiN, its interfaces made
// with wlanconfig and tuned with iwpriv, iwconfig and /proc/sys/dev/wifiN,
// bridged or addressed, with their authenticator or supplicant.
void configure_single_legacy(int radio);
// Writes value ("%li") to /proc/sys/dev/<device>/<name>.
void set_wifi_proc(const char *device, const char *name, long value);
// Radio settings of the legacy driver applied to ifname from the keys of
// radio ("wlanN"): the wireless mode, the rate limits; and of an interface
// from its own keys: RTS and protection, MAC filter, scan list.
void set_legacy_wireless_mode(const char *radio, const char *ifname);
void set_legacy_rates(const char *radio, const char *ifname);
void set_legacy_protection(const char *ifname);
void set_legacy_macfilter(const char *ifname);
void set_legacy_scanlist(const char *ifname);
