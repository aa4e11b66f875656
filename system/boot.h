// Boot-time routines shared by the boot sequences, migration and defaults.
#pragma once

#include <cstddef>
#include <string>

void run_preinit();
void set_ip_forward(char c);  // '1' switches IPv4 forwarding on, '0' off

// Configuration migration (migration.cpp), exposed for its tests.
std::string migrate_qos_list(const std::string &list, int words);  // svqos_macs: 6, svqos_ips: 5
std::string migrate_port_vlans(const std::string &list);
std::string ath_to_wlan(const std::string &word);  // "ath0" -> "wlan0"; others unchanged
std::string ath_words_to_wlan(const std::string &value);  // every ath<digit> word, in place

// Factory credentials: build settings (FACTORY_HTTP_USERNAME, FACTORY_HTTP_PASSWD).
const char *factory_http_username();
const char *factory_http_passwd();

// One step of a fixed sequence.  told: the crash handler is told name before
// the step runs.  when: the step runs only when it answers true (null:
// always).
struct BootStep {
  const char *name;
  bool told;
  void (*run)();
  bool (*when)() = nullptr;
};
struct BootSteps {
  const BootStep *first;
  size_t size;
  const BootStep *begin() const { return first; }
  const BootStep *end() const { return first + size; }
};
// The sequences of post_sysinit, init_start and init_stop, in their order.
BootSteps post_sysinit_steps();
BootSteps init_start_steps();
BootSteps init_stop_steps();
void run_steps(BootSteps steps);

// Operations and routines the rest of the program calls.
void start_conntrack();
void stop_conntrack();
void start_init_restart();
void start_init_start();
void start_init_stop();
void start_post_sysinit();
