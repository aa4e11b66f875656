// The service operations the service table reaches that no service header
// declares: the rows that only call another routine (fixed_rows.cpp), the
// rows that do nothing (empty_ops.cpp), the change-detection lists of the
// table itself, and the operations of a service not written yet (their
// stand-ins are in not_built.cpp; none now).  A built service declares its
// operations in its own header (firewall/firewall.h, network/wan/wan.h, ...),
// and a service that calls another includes that header; when a service gets
// built, its declarations move from here to its header.
//
// Service operations take no arguments and their results are ignored; a
// main entry takes (count, vector) with the service name first and returns
// the exit status.
//
// Rows with change detection (a <name>_deps operation): their stop operation
// must end with nvram_delstates(<name>_deps()) (notifier's excepted), so that
// the next dispatched start runs; so must a stand-in's.
#pragma once

#include <sys/types.h>

// ---------------------------------------------------------------------------
// Operations of the service table, in table order.
void start_devinit_arch();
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
void start_l2tp_boot();
void start_l2tp_redial();
void start_loadfwmodules();
const char *notifier_deps();
const char *notifier_proc();
void start_overclocking();
void start_pppmodules();
void stop_pppmodules();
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
void stop_redial();
void start_resetbutton();
void stop_resetbutton();
const char *snmp_deps();
const char *snmp_proc();
const char *syslog_deps();
const char *syslog_proc();
const char *ttraff_deps();
const char *ttraff_proc();
const char *vncrepeater_deps();
const char *vncrepeater_proc();
const char *vpn_modules_deps();
void start_wan_boot();
void start_wan_redial();
void start_wlconf();
void stop_wlconf();
const char *wol_deps();
const char *wol_proc();

// ---------------------------------------------------------------------------
// Routines that rows of the table call with fixed arguments.

// ---------------------------------------------------------------------------
// Routines shared between services, of services not built yet.
