// The service operations the service table reaches that no service header
// declares: the operations of services not built yet (their stand-ins are in
// not_built.cpp), the rows that only call another routine (fixed_rows.cpp),
// the rows that do nothing (empty_ops.cpp) and the change-detection lists of
// the table itself.  A built service declares its operations in its own
// header (firewall/firewall.h, network/wan/wan.h, ...), and a service that
// calls another includes that header; when a service gets built, its
// declarations move from here to its header.
//
// Service operations take no arguments and their results are ignored; a
// main entry takes (count, vector) with the service name first and returns
// the exit status.
//
// Rows with change detection (a <name>_deps operation): their stop operation
// must end with nvram_delstates(<name>_deps()) (notifier's excepted), so that
// the next dispatched start runs.  The stand-ins already do.
#pragma once

#include <sys/types.h>

// ---------------------------------------------------------------------------
// Operations of the service table, in table order.
int addpppoeconnected_main(int argc, char **argv);
int addpppoetime_main(int argc, char **argv);
void start_checkhostapd();
void start_chilli();
void stop_chilli();
void restart_chilli();
void start_crashtest();
void start_cron();
void stop_cron();
int ddns_success_main(int argc, char **argv);
void start_ddns();
void stop_ddns();
int delpppoeconnected_main(int argc, char **argv);
void start_detectdrivers();
void start_devinit();
void start_devinit_arch();
int dhcp6c_state_main(int argc, char **argv);
void start_dhcp6c();
void stop_dhcp6c();
void start_dhcp6s();
void stop_dhcp6s();
void start_dhcpfwd();
void stop_dhcpfwd();
int disconnected_pppoe_main(int argc, char **argv);
void start_drivers();
void stop_drivers();
void start_drivers_net();
int filter_main(int argc, char **argv);
int filtersync_main(int argc, char **argv);
void start_force_to_dial();
void stop_force_to_dial();
int get_nfmark_main(int argc, char **argv);
int hb_connect_main(int argc, char **argv);
int hb_disconnect_main(int argc, char **argv);
void start_heartbeat_boot();
void stop_heartbeat_boot();
void start_heartbeat_redial();
void stop_heartbeat_redial();
void stop_heartbeat();
void start_hostapdwan();
void start_hostname();
void start_httpd();
void stop_httpd();
void start_hwmon();
void stop_hwmon();
int ipdown_main(int argc, char **argv);
void start_iptqueue();
void stop_iptqueue();
int ipup_main(int argc, char **argv);
void start_ipv6();
void stop_ipv6();
void start_l2tp_boot();
void start_l2tp_redial();
void stop_l2tp();
void start_loadfwmodules();
void start_mkfiles();
void start_notifier();
void stop_notifier();
const char *notifier_deps();
const char *notifier_proc();
void start_nstxd();
void stop_nstxd();
void stop_ntpc();
void start_olsrd();
void stop_olsrd();
void start_openvpn();
void stop_openvpn();
void start_openvpnserver();
void stop_openvpnserver();
void start_openvpnserversys();
void stop_openvpnserversys();
void start_openvpnserverwan();
void stop_openvpnserverwan();
void stop_openvpn_wandone();
void start_overclocking();
void start_pppmodules();
void stop_pppmodules();
void start_pppoerelay();
void stop_pppoerelay();
void start_pppoeserver();
void stop_pppoeserver();
void stop_pppoe();
void stop_pppoe_dual();
void start_pptpd();
void stop_pptpd();
int pptpd_main(int argc, char **argv);
void stop_pptp();
void start_process_monitor();
void stop_process_monitor();
void start_qos();
void stop_qos();
void start_quagga_writememory();
void start_radio_off();
void stop_radio_off();
void start_radio_off_0();
void stop_radio_off_0();
void start_radio_off_1();
void stop_radio_off_1();
void start_radio_off_2();
void stop_radio_off_2();
void start_radio_on();
void stop_radio_on();
void start_radio_on_0();
void stop_radio_on_0();
void start_radio_on_1();
void stop_radio_on_1();
void start_radio_on_2();
void stop_radio_on_2();
void start_radvd();
void stop_radvd();
void restart_radvd();
void start_redial();
void stop_redial();
void start_resetbutton();
void stop_resetbutton();
void start_restarthostapd();
void start_restarthostapd_ifneeded();
void start_ses_led_control();
int setpasswd_main(int argc, char **argv);
int setuserpasswd_main(int argc, char **argv);
void start_snmp();
void stop_snmp();
void restart_snmp();
const char *snmp_deps();
const char *snmp_proc();
void start_splashd();
void stop_splashd();
void start_sshd();
void stop_sshd();
const char *sshd_deps();
const char *sshd_proc();
int supplicant_main(int argc, char **argv);
void start_sysinit();
void start_syslog();
void stop_syslog();
const char *syslog_deps();
const char *syslog_proc();
void start_telnetd();
void stop_telnetd();
const char *telnetd_deps();
const char *telnetd_proc();
void start_ttraff();
void stop_ttraff();
const char *ttraff_deps();
const char *ttraff_proc();
void start_upnpd();
void stop_upnpd();
void start_vncrepeater();
void stop_vncrepeater();
const char *vncrepeater_deps();
const char *vncrepeater_proc();
void start_vpn_modules();
void stop_vpn_modules();
const char *vpn_modules_deps();
void start_wan_boot();
void start_wan_redial();
void start_watchdog();
void stop_watchdog();
void start_wifidog();
void stop_wifidog();
void start_wlconf();
void stop_wlconf();
void start_wol();
void stop_wol();
const char *wol_deps();
const char *wol_proc();
void start_zebra();
void stop_zebra();

// ---------------------------------------------------------------------------
// Routines that rows of the table call with fixed arguments.
void check_wifi_daemons(int mode);  // authenticator supervision: 0 check, 1 restart, 2 if needed
void start_heartbeat(int redial);   // heartbeat login
void start_l2tp(int redial);        // L2TP session

// ---------------------------------------------------------------------------
// Routines shared between services, of services not built yet.
// IPv6 tunnels, VPN
void stop_ipv6_tunnel(const char *ifname);
void start_ipv6in4_tunnel(const char *ifname);
void start_openvpn_daemon(const char *program, const char *name);
// Wireless: the legacy driver's MAC filter of an interface.
void set_legacy_macfilter(const char *ifname);
// Wireless: the station supplicant's file of an interface (adhoc 1 for an
// ad-hoc cell) and the legacy-driver path of radio N.
void write_supplicant_conf(const char *ifname, int adhoc);
void configure_single_legacy(int radio);
