// The small radio services: 802.11s mesh parameters (mesh_params.cpp), the
// VHT capability printout, the schedule and monitor daemons and the virtual
// interfaces (radio_services.cpp), and the two antenna-alignment aids that
// drive a GPIO buzzer or LED from the link's signal-to-noise ratio
// (alignment.cpp).  See README.md.
#pragma once

#include <string>

// Service mesh_params: the mesh parameters of every mesh interface of the
// enabled radios.
int mesh_params_main(int argc, char **argv);
// The mesh parameters of one mesh interface, from "<if>_mesh_*" (unset keys
// get their defaults stored), each with iw.
void set_mesh_params(const char *ifname);

// Service vhtcaps: "vhtcaps main <interface>" prints the interface's VHT
// capability flags for its width and beamforming keys.
int vhtcaps_main(int argc, char **argv);

// The radio schedule daemon, when some radio has a schedule and some radio
// is enabled.
void start_radio_timer();
void stop_radio_timer();
// The wireless monitor daemon (restarted by a start).
void start_wland();
void stop_wland();
// Every radio's virtual interfaces up (bridged or addressed) or down.
void start_vifs();
void stop_vifs();

// Services beep and ledtracking: run until killed.
//   beep main <interface> <gpio> <polarity>
//   ledtracking main <interface> <gpio> <polarity> <snr-max> [<test snr>]
int beep_main(int argc, char **argv);
int ledtracking_main(int argc, char **argv);

// One step of each aid for a signal-to-noise ratio, computed apart from the
// waiting and the pin so that it can be checked by itself.
struct AidStep {
  std::string message;  // the line printed on standard error
  bool valid = true;    // false: a negative ratio, nothing to show
  int on_ms = 0;        // beep: buzzer on, then off, this long each; 0: continuous
  int delay_us = 0;     // ledtracking: the wait before the pin is set
  int state = 0;        // ledtracking: the pin's new level
};
AidStep beep_step(int snr);
AidStep ledtracking_step(int snr, int snr_max, int polarity, int state);
