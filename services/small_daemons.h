// Daemons that are started and stopped by name with no file of their own:
// the UPnP daemon (upnpd.cpp), the traffic counter (ttraff.cpp), the
// Wake-on-LAN daemon (wol.cpp), the DNS tunnel nstxd (nstxd.cpp), the
// connection-count notifier (notifier.cpp), the process monitor
// (process_monitor.cpp) and the packet queue daemon (iptqueue.cpp).
#pragma once

// Operations of the service table.
void start_upnpd();
void stop_upnpd();
void start_ttraff();
void stop_ttraff();
void start_wol();
void stop_wol();
void start_nstxd();
void stop_nstxd();
void start_notifier();
void stop_notifier();
void start_process_monitor();
void stop_process_monitor();
void start_iptqueue();
void stop_iptqueue();
