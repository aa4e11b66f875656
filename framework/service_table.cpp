// The 154 rows of the service table, in their fixed order: the order of the
// listing and of the shutdown walk.  Columns: name, start, deps, proc, stop,
// main, restart.
#include "framework/service_table.h"

#include <cstring>

#include "firewall/firewall.h"
#include "framework/daemon_control.h"
#include "framework/service_ops.h"
#include "framework/sysctl_services.h"
#include "framework/user_scripts.h"
#include "network/ipv6/ipv6.h"
#include "network/lan/bonding.h"
#include "network/lan/bridges.h"
#include "network/lan/hotplug.h"
#include "network/lan/lan.h"
#include "network/lan/queries.h"
#include "network/lan/stabridge.h"
#include "network/lan/switch_vlans.h"
#include "network/lan/vlan_tags.h"
#include "network/wan/checkwanip.h"
#include "network/wan/duallink.h"
#include "network/wan/igmprt.h"
#include "network/wan/ppp.h"
#include "network/wan/wan.h"
#include "qos/qos.h"
#include "services/ddns/ddns.h"
#include "services/dhcpfwd/dhcpfwd.h"
#include "services/dnsmasq/dnsmasq.h"
#include "services/hotspot/hotspot.h"
#include "services/openvpn/openvpn.h"
#include "services/pppoeserver/pppoeserver.h"
#include "services/pptpd/pptpd.h"
#include "services/remote_login/remote_login.h"
#include "services/routing/routing.h"
#include "services/small_daemons.h"
#include "services/snmp/snmp.h"
#include "services/vncrepeater/vncrepeater.h"
#include "system/accounts.h"
#include "system/boot.h"
#include "system/cron.h"
#include "system/defaults.h"
#include "system/devinit.h"
#include "system/migration.h"
#include "system/syslog.h"
#include "wireless/radio_services.h"
#include "wireless/site_survey.h"
#include "wireless/wireless.h"

// Change detection: a dispatched start of these rows runs only when one of
// the keys changed since the last one, when the daemon is gone, or with -f.
const char *notifier_deps() { return "warn_enabled"; }
// Fills the proc column of row 76. Like the other strings here it is a literal, so it lasts as
// long as the program and must not be freed or written to. service_ops.h exempts this row's stop
// operation from the rule that it must end with nvram_delstates on the deps list.
const char *notifier_proc() { return "notifier"; }
// Six keys in one string, separated by spaces. The compiler joins the two literals with nothing
// between them, so the space that ends the first one matters: without it the last two keys would
// fuse into snmpd_rocommunitysnmpd_rwcommunity. By the rule in service_ops.h the stop operation
// clears the states of this same list, so a key added here serves both sides.
const char *snmp_deps() {
  return "snmpd_enable snmpd_syslocation snmpd_syscontact snmpd_sysname snmpd_rocommunity "
         "snmpd_rwcommunity";
}
// The process is snmpd while the row is called snmp: find_service("snmp") gives row 125,
// find_service("snmpd") gives null.
const char *snmp_proc() { return "snmpd"; }
// Nine keys, two of which, http_username and http_passwd, are also in telnetd_deps. A new login
// name or password therefore counts as a change for both rows, even when no sshd_ key was touched.
// Keep the space at the end of the first literal when rewrapping, or sshd_authorized_keys and
// sshd_port become one word.
const char *sshd_deps() {
  return "sshd_enable http_username http_passwd sshd_ed25519_host_key sshd_authorized_keys "
         "sshd_port sshd_rw sshd_passwd_auth sshd_forwarding";
}
// The ssh service runs as dropbear. If start_sshd ever ran another program, this string would have
// to change with it, or the check for a missing daemon would look for the wrong process.
const char *sshd_proc() { return "dropbear"; }
// klogd_enable stands beside two syslogd_ keys, so switching klogd alone is enough to let a
// dispatched start of the syslog row run. A setting left out of such a list goes unnoticed until a
// listed key changes, the daemon is gone or -f is given.
const char *syslog_deps() { return "syslogd_enable syslogd_rem_ip klogd_enable"; }
// Row 133 names syslogd alone; klogd counts through its key above, not through its process.
const char *syslog_proc() { return "syslogd"; }
// The keys are plain text that the compiler cannot check. Renaming http_username or http_passwd
// means editing this list and sshd_deps together.
const char *telnetd_deps() { return "telnetd_enable http_username http_passwd"; }
// Row and process share a name here, unlike the snmp, sshd, syslog and vncrepeater rows. Take the
// process name of a new row from the program it runs, not from the row name.
const char *telnetd_proc() { return "telnetd"; }
// wan_proto is the one key without the ttraff_ prefix: when it changes, a dispatched start runs
// again even though ttraff_enable and ttraff_iface are as before.
const char *ttraff_deps() { return "ttraff_enable ttraff_iface wan_proto"; }
// The deps and proc functions have the same type, so swapping them in a row would still compile.
// The order in the table is start, deps, proc, stop.
const char *ttraff_proc() { return "ttraff"; }
// The key prefix is vncr, not the row name, so it cannot be derived from the row. With this single
// key unchanged, a dispatched start needs a missing repeater process or -f to run.
const char *vncrepeater_deps() { return "vncr_enable"; }
// The program is called repeater, a third name for this service after the row's vncrepeater and
// the key's vncr. It has to follow the process, not a rename of the row.
const char *vncrepeater_proc() { return "repeater"; }
// Row 141 is the one row with a deps function and a null proc. It names no daemon whose absence
// could prompt a start, which leaves a changed pptp_pass or -f. That makes clearing the state on
// stop matter most here: otherwise a start after a stop, with pptp_pass unchanged, would be
// skipped.
const char *vpn_modules_deps() { return "pptp_pass"; }
// The only key of row 152. Stopping and starting again with the same value relies on the stop
// operation having cleared the saved state, or on the daemon being found gone.
const char *wol_deps() { return "wol_enable"; }
// To give another row change detection, define its deps function and, if it leaves a daemon
// running, its proc function, put them between start and stop in the row, and end its stop
// operation with nvram_delstates on the list.
const char *wol_proc() { return "wol"; }

// clang-format off
const ServiceEntry service_table[] = {
    {"addpppoeconnected", nullptr, nullptr, nullptr, nullptr, addpppoeconnected_main, nullptr},  // 0
    {"addpppoetime", nullptr, nullptr, nullptr, nullptr, addpppoetime_main, nullptr},  // 1
    {"beep", nullptr, nullptr, nullptr, nullptr, beep_main, nullptr},  // 2
    {"bonding", start_bonding, nullptr, nullptr, stop_bonding, nullptr, nullptr},  // 3
    {"bridgesif", start_bridgesif, nullptr, nullptr, stop_bridgesif, nullptr, nullptr},  // 4
    {"bridging", start_bridging, nullptr, nullptr, stop_bridging, nullptr, nullptr},  // 5
    {"check_bootfails", start_check_bootfails, nullptr, nullptr, nullptr, nullptr, nullptr},  // 6
    {"checkhostapd", start_checkhostapd, nullptr, nullptr, nullptr, nullptr, nullptr},  // 7
    {"checkwanip", nullptr, nullptr, nullptr, nullptr, checkwanip_main, nullptr},  // 8
    {"chilli", start_chilli, nullptr, nullptr, stop_chilli, nullptr, restart_chilli},  // 9
    {"config_vlan", start_config_vlan, nullptr, nullptr, nullptr, nullptr, nullptr},  // 10
    {"configurewifi", start_configurewifi, nullptr, nullptr, nullptr, nullptr, nullptr},  // 11
    {"conntrack", start_conntrack, nullptr, nullptr, stop_conntrack, nullptr, nullptr},  // 12
    {"crashtest", start_crashtest, nullptr, nullptr, nullptr, nullptr, nullptr},  // 13
    {"cron", start_cron, nullptr, nullptr, stop_cron, nullptr, nullptr},  // 14
    {"ddns_success", nullptr, nullptr, nullptr, nullptr, ddns_success_main, nullptr},  // 15
    {"ddns", start_ddns, nullptr, nullptr, stop_ddns, nullptr, nullptr},  // 16
    {"deconfigurewifi", start_deconfigurewifi, nullptr, nullptr, nullptr, nullptr, nullptr},  // 17
    {"defaults", start_defaults, nullptr, nullptr, nullptr, nullptr, nullptr},  // 18
    {"delpppoeconnected", nullptr, nullptr, nullptr, nullptr, delpppoeconnected_main, nullptr},  // 19
    {"detectdrivers", start_detectdrivers, nullptr, nullptr, nullptr, nullptr, nullptr},  // 20
    {"devinit", start_devinit, nullptr, nullptr, nullptr, nullptr, nullptr},  // 21
    {"devinit_arch", start_devinit_arch, nullptr, nullptr, nullptr, nullptr, nullptr},  // 22
    {"dhcp6c_state", nullptr, nullptr, nullptr, nullptr, dhcp6c_state_main, nullptr},  // 23
    {"dhcp6c", start_dhcp6c, nullptr, nullptr, stop_dhcp6c, nullptr, nullptr},  // 24
    {"dhcp6s", start_dhcp6s, nullptr, nullptr, stop_dhcp6s, nullptr, nullptr},  // 25
    {"dhcpc", nullptr, nullptr, nullptr, stop_dhcpc, dhcpc_main, nullptr},  // 26
    {"dhcpc_tv", nullptr, nullptr, nullptr, nullptr, dhcpc_tv_main, nullptr},  // 27
    {"dhcpfwd", start_dhcpfwd, nullptr, nullptr, stop_dhcpfwd, nullptr, nullptr},  // 28
    {"disconnected_pppoe", nullptr, nullptr, nullptr, nullptr, disconnected_pppoe_main, nullptr},  // 29
    {"dns_clear_resolv", start_dns_clear_resolv, nullptr, nullptr, stop_dns_clear_resolv, nullptr, nullptr},  // 30
    {"restart_dns", nullptr, nullptr, nullptr, nullptr, restart_dns_main, nullptr},  // 31
    {"dnsmasq", start_dnsmasq, nullptr, nullptr, stop_dnsmasq, nullptr, restart_dnsmasq},  // 32
    {"drivers", start_drivers, nullptr, nullptr, stop_drivers, nullptr, nullptr},  // 33
    {"drivers_net", start_drivers_net, nullptr, nullptr, nullptr, nullptr, nullptr},  // 34
    {"duallink", start_duallink, nullptr, nullptr, nullptr, nullptr, nullptr},  // 35
    {"filter", nullptr, nullptr, nullptr, nullptr, filter_main, nullptr},  // 36
    {"filtersync", nullptr, nullptr, nullptr, nullptr, filtersync_main, nullptr},  // 37
    {"firewall", start_firewall, nullptr, nullptr, stop_firewall, nullptr, nullptr},  // 38
    {"force_to_dial", start_force_to_dial, nullptr, nullptr, stop_force_to_dial, nullptr, nullptr},  // 39
    {"get_nfmark", nullptr, nullptr, nullptr, nullptr, get_nfmark_main, nullptr},  // 40
    {"get_wanface", nullptr, nullptr, nullptr, nullptr, get_wanface_main, nullptr},  // 41
    {"get_wanip", nullptr, nullptr, nullptr, nullptr, get_wanip_main, nullptr},  // 42
    {"getbridge", nullptr, nullptr, nullptr, nullptr, getbridge_main, nullptr},  // 43
    {"getipmask", nullptr, nullptr, nullptr, nullptr, getipmask_main, nullptr},  // 44
    {"getmask", nullptr, nullptr, nullptr, nullptr, getmask_main, nullptr},  // 45
    {"gpio", nullptr, nullptr, nullptr, nullptr, gpio_main, nullptr},  // 46
    {"hb_connect", nullptr, nullptr, nullptr, nullptr, hb_connect_main, nullptr},  // 47
    {"hb_disconnect", nullptr, nullptr, nullptr, nullptr, hb_disconnect_main, nullptr},  // 48
    {"heartbeat_boot", start_heartbeat_boot, nullptr, nullptr, stop_heartbeat_boot, nullptr, nullptr},  // 49
    {"heartbeat_redial", start_heartbeat_redial, nullptr, nullptr, stop_heartbeat_redial, nullptr, nullptr},  // 50
    {"heartbeat", nullptr, nullptr, nullptr, stop_heartbeat, nullptr, nullptr},  // 51
    {"hostapdwan", start_hostapdwan, nullptr, nullptr, nullptr, nullptr, nullptr},  // 52
    {"hostname", start_hostname, nullptr, nullptr, nullptr, nullptr, nullptr},  // 53
    {"hotplug_net", start_hotplug_net, nullptr, nullptr, stop_hotplug_net, nullptr, nullptr},  // 54
    {"httpd", start_httpd, nullptr, nullptr, stop_httpd, nullptr, nullptr},  // 55
    {"hwmon", start_hwmon, nullptr, nullptr, stop_hwmon, nullptr, nullptr},  // 56
    {"igmprt", start_igmprt, nullptr, nullptr, stop_igmprt, nullptr, nullptr},  // 57
    {"init_restart", start_init_restart, nullptr, nullptr, nullptr, nullptr, nullptr},  // 58
    {"init_start", start_init_start, nullptr, nullptr, nullptr, nullptr, nullptr},  // 59
    {"init_stop", start_init_stop, nullptr, nullptr, nullptr, nullptr, nullptr},  // 60
    {"ipdown", nullptr, nullptr, nullptr, nullptr, ipdown_main, nullptr},  // 61
    {"ipfmt", nullptr, nullptr, nullptr, nullptr, ipfmt_main, nullptr},  // 62
    {"iptqueue", start_iptqueue, nullptr, nullptr, stop_iptqueue, nullptr, nullptr},  // 63
    {"ipup", nullptr, nullptr, nullptr, nullptr, ipup_main, nullptr},  // 64
    {"ipv6", start_ipv6, nullptr, nullptr, stop_ipv6, nullptr, nullptr},  // 65
    {"l2tp_boot", start_l2tp_boot, nullptr, nullptr, nullptr, nullptr, nullptr},  // 66
    {"l2tp_redial", start_l2tp_redial, nullptr, nullptr, nullptr, nullptr, nullptr},  // 67
    {"l2tp", nullptr, nullptr, nullptr, stop_l2tp, nullptr, nullptr},  // 68
    {"lan", start_lan, nullptr, nullptr, stop_lan, nullptr, nullptr},  // 69
    {"ledtracking", nullptr, nullptr, nullptr, nullptr, ledtracking_main, nullptr},  // 70
    {"loadfwmodules", start_loadfwmodules, nullptr, nullptr, nullptr, nullptr, nullptr},  // 71
    {"mesh_params", nullptr, nullptr, nullptr, nullptr, mesh_params_main, nullptr},  // 72
    {"mkfiles", start_mkfiles, nullptr, nullptr, nullptr, nullptr, nullptr},  // 73
    {"modules", start_modules, nullptr, nullptr, stop_modules, nullptr, nullptr},  // 74
    {"modules_wait", start_modules_wait, nullptr, nullptr, nullptr, nullptr, nullptr},  // 75
    {"notifier", start_notifier, notifier_deps, notifier_proc, stop_notifier, nullptr, nullptr},  // 76
    {"nstxd", start_nstxd, nullptr, nullptr, stop_nstxd, nullptr, nullptr},  // 77
    {"ntpc", nullptr, nullptr, nullptr, stop_ntpc, nullptr, nullptr},  // 78
    {"nvram", start_nvram, nullptr, nullptr, nullptr, nullptr, nullptr},  // 79
    {"olsrd", start_olsrd, nullptr, nullptr, stop_olsrd, nullptr, nullptr},  // 80
    {"openvpn", start_openvpn, nullptr, nullptr, stop_openvpn, nullptr, nullptr},  // 81
    {"openvpnserver", start_openvpnserver, nullptr, nullptr, stop_openvpnserver, nullptr, nullptr},  // 82
    {"openvpnserversys", start_openvpnserversys, nullptr, nullptr, stop_openvpnserversys, nullptr, nullptr},  // 83
    {"openvpnserverwan", start_openvpnserverwan, nullptr, nullptr, stop_openvpnserverwan, nullptr, nullptr},  // 84
    {"openvpn_wandone", nullptr, nullptr, nullptr, stop_openvpn_wandone, nullptr, nullptr},  // 85
    {"overclocking", start_overclocking, nullptr, nullptr, nullptr, nullptr, nullptr},  // 86
    {"post_sysinit", start_post_sysinit, nullptr, nullptr, nullptr, nullptr, nullptr},  // 87
    {"pppmodules", start_pppmodules, nullptr, nullptr, stop_pppmodules, nullptr, nullptr},  // 88
    {"pppoerelay", start_pppoerelay, nullptr, nullptr, stop_pppoerelay, nullptr, nullptr},  // 89
    {"pppoeserver", start_pppoeserver, nullptr, nullptr, stop_pppoeserver, nullptr, nullptr},  // 90
    {"pppoe", nullptr, nullptr, nullptr, stop_pppoe, nullptr, nullptr},  // 91
    {"pppoe_dual", nullptr, nullptr, nullptr, stop_pppoe_dual, nullptr, nullptr},  // 92
    {"pptpd", start_pptpd, nullptr, nullptr, stop_pptpd, pptpd_main, nullptr},  // 93
    {"pptp", nullptr, nullptr, nullptr, stop_pptp, nullptr, nullptr},  // 94
    {"process_monitor", start_process_monitor, nullptr, nullptr, stop_process_monitor, nullptr, nullptr},  // 95
    {"qos", start_qos, nullptr, nullptr, stop_qos, nullptr, nullptr},  // 96
    {"quagga_writememory", start_quagga_writememory, nullptr, nullptr, nullptr, nullptr, nullptr},  // 97
    {"radio_off", start_radio_off, nullptr, nullptr, stop_radio_off, nullptr, nullptr},  // 98
    {"radio_off_0", start_radio_off_0, nullptr, nullptr, stop_radio_off_0, nullptr, nullptr},  // 99
    {"radio_off_1", start_radio_off_1, nullptr, nullptr, stop_radio_off_1, nullptr, nullptr},  // 100
    {"radio_off_2", start_radio_off_2, nullptr, nullptr, stop_radio_off_2, nullptr, nullptr},  // 101
    {"radio_on", start_radio_on, nullptr, nullptr, stop_radio_on, nullptr, nullptr},  // 102
    {"radio_on_0", start_radio_on_0, nullptr, nullptr, stop_radio_on_0, nullptr, nullptr},  // 103
    {"radio_on_1", start_radio_on_1, nullptr, nullptr, stop_radio_on_1, nullptr, nullptr},  // 104
    {"radio_on_2", start_radio_on_2, nullptr, nullptr, stop_radio_on_2, nullptr, nullptr},  // 105
    {"radio_timer", start_radio_timer, nullptr, nullptr, stop_radio_timer, nullptr, nullptr},  // 106
    {"radvd", start_radvd, nullptr, nullptr, stop_radvd, nullptr, restart_radvd},  // 107
    {"redial", start_redial, nullptr, nullptr, stop_redial, nullptr, nullptr},  // 108
    {"reset_bootfails", start_reset_bootfails, nullptr, nullptr, nullptr, nullptr, nullptr},  // 109
    {"resetbutton", start_resetbutton, nullptr, nullptr, stop_resetbutton, nullptr, nullptr},  // 110
    {"restarthostapd", start_restarthostapd, nullptr, nullptr, nullptr, nullptr, nullptr},  // 111
    {"restarthostapd_ifneeded", start_restarthostapd_ifneeded, nullptr, nullptr, nullptr, nullptr, nullptr},  // 112
    {"restore_defaults", start_restore_defaults, nullptr, nullptr, nullptr, nullptr, nullptr},  // 113
    {"run_rc_shutdown", start_run_rc_shutdown, nullptr, nullptr, stop_run_rc_shutdown, nullptr, nullptr},  // 114
    {"run_rc_startup", start_run_rc_startup, nullptr, nullptr, stop_run_rc_startup, nullptr, nullptr},  // 115
    {"run_rc_usb", start_run_rc_usb, nullptr, nullptr, stop_run_rc_usb, nullptr, nullptr},  // 116
    {"ses_led_control", start_ses_led_control, nullptr, nullptr, nullptr, nullptr, nullptr},  // 117
    {"set_routes", start_set_routes, nullptr, nullptr, nullptr, nullptr, nullptr},  // 118
    {"setpasswd", nullptr, nullptr, nullptr, nullptr, setpasswd_main, nullptr},  // 119
    {"setportprio", nullptr, nullptr, nullptr, nullptr, setportprio_main, nullptr},  // 120
    {"setup_vlans", start_setup_vlans, nullptr, nullptr, nullptr, nullptr, nullptr},  // 121
    {"setuserpasswd", nullptr, nullptr, nullptr, nullptr, setuserpasswd_main, nullptr},  // 122
    {"sfe", start_sfe, nullptr, nullptr, stop_sfe, nullptr, nullptr},  // 123
    {"site_survey", nullptr, nullptr, nullptr, nullptr, site_survey_main, nullptr},  // 124
    {"snmp", start_snmp, snmp_deps, snmp_proc, stop_snmp, nullptr, restart_snmp},  // 125
    {"splashd", start_splashd, nullptr, nullptr, stop_splashd, nullptr, nullptr},  // 126
    {"sshd", start_sshd, sshd_deps, sshd_proc, stop_sshd, nullptr, nullptr},  // 127
    {"stabridge", start_stabridge, nullptr, nullptr, stop_stabridge, nullptr, nullptr},  // 128
    {"supplicant", nullptr, nullptr, nullptr, nullptr, supplicant_main, nullptr},  // 129
    {"sysctl_cleanup", start_sysctl_cleanup, nullptr, nullptr, nullptr, nullptr, nullptr},  // 130
    {"sysctl_config", start_sysctl_config, nullptr, nullptr, nullptr, nullptr, nullptr},  // 131
    {"sysinit", start_sysinit, nullptr, nullptr, nullptr, nullptr, nullptr},  // 132
    {"syslog", start_syslog, syslog_deps, syslog_proc, stop_syslog, nullptr, nullptr},  // 133
    {"telnetd", start_telnetd, telnetd_deps, telnetd_proc, stop_telnetd, nullptr, nullptr},  // 134
    {"ttraff", start_ttraff, ttraff_deps, ttraff_proc, stop_ttraff, nullptr, nullptr},  // 135
    {"upnpd", start_upnpd, nullptr, nullptr, stop_upnpd, nullptr, nullptr},  // 136
    {"vhtcaps", nullptr, nullptr, nullptr, nullptr, vhtcaps_main, nullptr},  // 137
    {"vifs", start_vifs, nullptr, nullptr, stop_vifs, nullptr, nullptr},  // 138
    {"vlantagging", start_vlantagging, nullptr, nullptr, stop_vlantagging, nullptr, nullptr},  // 139
    {"vncrepeater", start_vncrepeater, vncrepeater_deps, vncrepeater_proc, stop_vncrepeater, nullptr, nullptr},  // 140
    {"vpn_modules", start_vpn_modules, vpn_modules_deps, nullptr, stop_vpn_modules, nullptr, nullptr},  // 141
    {"wan_boot", start_wan_boot, nullptr, nullptr, nullptr, nullptr, nullptr},  // 142
    {"wan_redial", start_wan_redial, nullptr, nullptr, nullptr, nullptr, nullptr},  // 143
    {"wan_service", start_wan_service, nullptr, nullptr, nullptr, nullptr, nullptr},  // 144
    {"wanup", start_wanup, nullptr, nullptr, nullptr, nullptr, nullptr},  // 145
    {"wan", nullptr, nullptr, nullptr, stop_wan, nullptr, nullptr},  // 146
    {"watchdog", start_watchdog, nullptr, nullptr, stop_watchdog, nullptr, nullptr},  // 147
    {"wifi_drivers", start_wifi_drivers, nullptr, nullptr, nullptr, nullptr, nullptr},  // 148
    {"wifidog", start_wifidog, nullptr, nullptr, stop_wifidog, nullptr, nullptr},  // 149
    {"wland", start_wland, nullptr, nullptr, stop_wland, nullptr, nullptr},  // 150
    {"wlconf", start_wlconf, nullptr, nullptr, stop_wlconf, nullptr, nullptr},  // 151
    {"wol", start_wol, wol_deps, wol_proc, stop_wol, nullptr, nullptr},  // 152
    {"zebra", start_zebra, nullptr, nullptr, stop_zebra, nullptr, nullptr},  // 153
};
// clang-format on

const size_t service_table_size = sizeof service_table / sizeof service_table[0];
// Stops the build when a row is added or lost without this number being changed, for example at
// 153 rows after a deletion. It checks the count alone: two swapped rows still make 154, although
// the listing and the shutdown walk depend on their order. The numbers 0 to 153 behind the rows
// are plain comments and must be kept up by hand.
static_assert(sizeof service_table / sizeof service_table[0] == 154, "the table has 154 rows");

// Returns the row whose name equals the given one exactly, case included: "wan" passes over
// wan_boot, wan_redial, wan_service and wanup and stops at row 146. The result points into the
// constant table, so it stays valid for the whole run and must not be freed. name must not be
// null, because strcmp reads it. A found row can still have null columns, such as pppoe with a
// stop but no start, so check a column before calling it.
const ServiceEntry *find_service(const char *name) {
  // Searches row by row because the names are not in strict alphabetical order: ddns_success
  // stands before ddns, and restart_dns between dns_clear_resolv and dnsmasq. A binary search
  // could miss such rows, and sorting the table would alter the shutdown walk. Each row needs a
  // non-null name, since strcmp reads it.
  for (size_t i = 0; i < service_table_size; i++)
    if (std::strcmp(service_table[i].name, name) == 0) return &service_table[i];
  // Process names that differ from their row's name end here, such as dropbear or repeater, and so
  // does an empty string. Callers must test for null before reading a column.
  return nullptr;
}
