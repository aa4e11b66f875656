// Stand-ins for the operations that are not written yet.  Each one says so
// on standard error and in the log and changes nothing; a main entry that is
// not written returns 1.  A real definition elsewhere in the program replaces
// its stand-in when the program is linked, so this file lists what remains.
#include "framework/not_built.h"
#include "framework/service_ops.h"

#include <cstdio>

#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"

#define WEAK __attribute__((weak))

WEAK int addpppoeconnected_main(int, char **) { return not_built("addpppoeconnected", "main"), 1; }
WEAK int addpppoetime_main(int, char **) { return not_built("addpppoetime", "main"), 1; }
WEAK int beep_main(int, char **) { return not_built("beep", "main"), 1; }
WEAK void start_chilli() { not_built("chilli", "start"); }
WEAK void stop_chilli() { not_built("chilli", "stop"); }
WEAK int ddns_success_main(int, char **) { return not_built("ddns_success", "main"), 1; }
WEAK void start_ddns() { not_built("ddns", "start"); }
WEAK void stop_ddns() { not_built("ddns", "stop"); }
WEAK int delpppoeconnected_main(int, char **) { return not_built("delpppoeconnected", "main"), 1; }
WEAK void start_dhcpfwd() { not_built("dhcpfwd", "start"); }
WEAK int get_nfmark_main(int, char **) { return not_built("get_nfmark", "main"), 1; }
WEAK void start_iptqueue() { not_built("iptqueue", "start"); }
WEAK int ledtracking_main(int, char **) { return not_built("ledtracking", "main"), 1; }
WEAK int mesh_params_main(int, char **) { return not_built("mesh_params", "main"), 1; }
WEAK void start_notifier() { not_built("notifier", "start"); }
WEAK void start_nstxd() { not_built("nstxd", "start"); }
WEAK void start_olsrd() { not_built("olsrd", "start"); }
WEAK void start_openvpn() { not_built("openvpn", "start"); }
WEAK void stop_openvpn() { not_built("openvpn", "stop"); }
WEAK void start_openvpnserver() { not_built("openvpnserver", "start"); }
WEAK void stop_openvpnserver() { not_built("openvpnserver", "stop"); }
WEAK void start_openvpnserversys() { not_built("openvpnserversys", "start"); }
WEAK void stop_openvpnserversys() { not_built("openvpnserversys", "stop"); }
WEAK void start_openvpnserverwan() { not_built("openvpnserverwan", "start"); }
WEAK void stop_openvpnserverwan() { not_built("openvpnserverwan", "stop"); }
WEAK void stop_openvpn_wandone() { not_built("openvpn_wandone", "stop"); }
WEAK void start_pppoerelay() { not_built("pppoerelay", "start"); }
WEAK void start_pppoeserver() { not_built("pppoeserver", "start"); }
WEAK void stop_pppoeserver() { not_built("pppoeserver", "stop"); }
WEAK void start_pptpd() { not_built("pptpd", "start"); }
WEAK void stop_pptpd() { not_built("pptpd", "stop"); }
WEAK int pptpd_main(int, char **) { return not_built("pptpd", "main"), 1; }
WEAK void start_process_monitor() { not_built("process_monitor", "start"); }
WEAK void start_qos() { not_built("qos", "start"); }
WEAK void stop_qos() { not_built("qos", "stop"); }
WEAK void start_quagga_writememory() { not_built("quagga_writememory", "start"); }
WEAK void start_radio_timer() { not_built("radio_timer", "start"); }
WEAK int site_survey_main(int, char **) { return not_built("site_survey", "main"), 1; }
WEAK void start_snmp() { not_built("snmp", "start"); }
WEAK void start_splashd() { not_built("splashd", "start"); }
WEAK void start_ttraff() { not_built("ttraff", "start"); }
WEAK void start_upnpd() { not_built("upnpd", "start"); }
WEAK void stop_upnpd() { not_built("upnpd", "stop"); }
WEAK int vhtcaps_main(int, char **) { return not_built("vhtcaps", "main"), 1; }
WEAK void start_vifs() { not_built("vifs", "start"); }
WEAK void stop_vifs() { not_built("vifs", "stop"); }
WEAK void start_vncrepeater() { not_built("vncrepeater", "start"); }
WEAK void start_wifidog() { not_built("wifidog", "start"); }
WEAK void start_wland() { not_built("wland", "start"); }
WEAK void start_wol() { not_built("wol", "start"); }
WEAK void start_zebra() { not_built("zebra", "start"); }
WEAK void stop_zebra() { not_built("zebra", "stop"); }

// Stop operations of the services with change detection.  Each forgets the
// recorded key states of its service, so that the next dispatched start runs
// whatever changed.  Whoever writes one of these for real must keep its
// nvram_delstates call, with exactly this key list (the row's deps text).
WEAK void stop_snmp() { nvram_delstates(snmp_deps()), not_built("snmp", "stop"); }
WEAK void stop_ttraff() { nvram_delstates(ttraff_deps()), not_built("ttraff", "stop"); }
WEAK void stop_vncrepeater() { nvram_delstates(vncrepeater_deps()), not_built("vncrepeater", "stop"); }
WEAK void stop_wol() { nvram_delstates(wol_deps()), not_built("wol", "stop"); }

// Routines that fixed rows of the table call.
WEAK void radio_on(int) { not_built("radio_on", "radio_on"); }
WEAK void radio_off(int) { not_built("radio_off", "radio_off"); }

// Shared routines of services not written yet.
WEAK void start_openvpn_daemon(const char *, const char *) { not_built("openvpn", "start_openvpn_daemon"); }

void not_built(const char *service, const char *operation) {
  std::fprintf(stderr, "%s: %s is not built yet\n", service, operation);
  orvane_loginfo(service, "%s is not built yet", operation);
}
