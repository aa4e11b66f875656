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
int beep_main(int argc, char **argv);
void start_chilli();
void stop_chilli();
void restart_chilli();
int ddns_success_main(int argc, char **argv);
void start_ddns();
void stop_ddns();
int delpppoeconnected_main(int argc, char **argv);
void start_devinit_arch();
int dhcp6c_state_main(int argc, char **argv);
void start_dhcp6c();
void stop_dhcp6c();
void start_dhcp6s();
void stop_dhcp6s();
void start_dhcpfwd();
void stop_dhcpfwd();
void start_drivers();
void stop_drivers();
void start_drivers_net();
void stop_force_to_dial();
void start_heartbeat_boot();
void stop_heartbeat_boot();
void start_heartbeat_redial();
void stop_heartbeat_redial();
void start_hostapdwan();
void stop_hwmon();
void start_iptqueue();
void stop_iptqueue();
void start_ipv6();
void stop_ipv6();
void start_l2tp_boot();
void start_l2tp_redial();
int ledtracking_main(int argc, char **argv);
int mesh_params_main(int argc, char **argv);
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
void start_pptpd();
void stop_pptpd();
int pptpd_main(int argc, char **argv);
void start_process_monitor();
void stop_process_monitor();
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
void start_radio_timer();
void stop_radio_timer();
void start_radvd();
void stop_radvd();
void restart_radvd();
void stop_redial();
void start_resetbutton();
void stop_resetbutton();
int site_survey_main(int argc, char **argv);
void start_snmp();
void stop_snmp();
void restart_snmp();
const char *snmp_deps();
const char *snmp_proc();
void start_splashd();
void stop_splashd();
const char *syslog_deps();
const char *syslog_proc();
void start_ttraff();
void stop_ttraff();
const char *ttraff_deps();
const char *ttraff_proc();
void start_upnpd();
void stop_upnpd();
int vhtcaps_main(int argc, char **argv);
void start_vifs();
void stop_vifs();
void start_vncrepeater();
void stop_vncrepeater();
const char *vncrepeater_deps();
const char *vncrepeater_proc();
const char *vpn_modules_deps();
void start_wan_boot();
void start_wan_redial();
void start_wifidog();
void stop_wifidog();
void start_wland();
void stop_wland();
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
void radio_on(int index);           // wireless library; -1: every radio
void radio_off(int index);

// ---------------------------------------------------------------------------
// Routines shared between services, of services not built yet.
// IPv6 tunnels, VPN
void stop_ipv6_tunnel(const char *ifname);
void start_ipv6in4_tunnel(const char *ifname);
void start_openvpn_daemon(const char *program, const char *name);
