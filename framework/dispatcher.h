// Pieces of the dispatcher (dispatcher.cpp) that tests reach directly.
#pragma once

#include <cstddef>

struct ServiceEntry;

// Everything `service ...` does (service_main), over the given table: the
// program's own is the service table; tests dispatch over rows of their own.
int dispatch_command(const ServiceEntry *table, size_t size, int argc, char **argv);

// The argument vector of a main entry for `service <name> main a1 a2 ...`
// (argc counts the program name): "<name>", a1, a2, ..., then a null
// pointer; argc - 2 entries before the null.  Allocated, never freed.
char **main_arguments(int argc, char **argv);

// The rows the shutdown leaves out of its walk of the table and stops last,
// in this order.
struct ShutdownStep {
  const char *row;
  void (*stop)();
};
extern const ShutdownStep shutdown_tail[6];
