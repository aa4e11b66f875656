// The service table: every service the command line can name, with the
// operations it offers.  Constant data compiled into the program; the
// dispatcher (dispatcher.cpp) is its only reader.
#pragma once

#include <cstddef>

struct ServiceEntry {
  const char *name;           // compared exactly, case-sensitive
  void (*start)();            // start_<name>
  const char *(*deps)();      // keys whose change makes a new start necessary
  const char *(*proc)();      // process name of the service's daemon
  void (*stop)();             // stop_<name>
  int (*main)(int, char **);  // <name>_main: its result is the exit status
  void (*restart)();          // native restart; without it stop + start
};

extern const ServiceEntry service_table[];
extern const size_t service_table_size;

// The row named exactly name, or null.  A linear scan: no allocation.
const ServiceEntry *find_service(const char *name);
