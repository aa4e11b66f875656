// The command dispatcher: `service <service> start|stop|restart|main [args]
// [-f]` and `service shutdown`.
//
// One invocation runs one operation of one row of the service table
// (service_table.cpp), or the shutdown walk, or prints the usage.  A start of
// a row with a deps operation is subject to change detection: the store keeps
// a record of the listed keys' values per list (nvram_states), and the start
// runs only when one of them changed since the last dispatched start, when
// the row's daemon (proc) is not running, or with -f.  Stop operations of
// those rows forget the record (nvram_delstates), so that the next start runs.
//
// Nothing here reads the environment, and nothing is allocated before the
// operation runs: the lookup is a linear scan of constant data.
#include "framework/dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/entry.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/service_ops.h"
#include "framework/service_table.h"
#include "network/lan/bridges.h"
#include "network/lan/lan.h"
#include "network/lan/vlan_tags.h"
#include "network/wan/wan.h"
#include "system/syslog.h"

// The network and the log go last, the LAN after everything.
const ShutdownStep shutdown_tail[6] = {
    {"wan", stop_wan},           {"vlantagging", stop_vlantagging}, {"bridgesif", stop_bridgesif},
    {"bridging", stop_bridging}, {"syslog", stop_syslog},           {"lan", stop_lan},
};

namespace {

constexpr int DEBUG_SERVICE = 2;  // debug category of the dispatcher

bool force_start = false;  // set by "-f" as the third argument

// The main entry's argument vector lives as long as the process; held here,
// leak checkers of the sanitizer build see it as the deliberate memory it is.
char **volatile main_vector = nullptr;

// Debug output is off on a working router.  Each orvane_debug call reads its
// switches from the store; look at them once, and call it only when one of
// them is set (it still decides what to show).  Every message of the
// dispatcher comes before the operation runs, so the answer cannot go stale.
bool debug_wanted() {
  static const bool wanted = nvram_matchi("console_debug", 1) || !nvram_empty("debug_categories");
  return wanted;
}

#define SERVICE_DEBUG(...)                                        \
  do {                                                            \
    if (debug_wanted()) orvane_debug(DEBUG_SERVICE, __VA_ARGS__); \
  } while (0)

// The listing, put together in a small buffer and handed to standard output
// a buffer at a time: a formatted print per line cost about a tenth of the
// program's start, and a buffer for the whole listing the page faults of
// fresh memory.
class Listing {
 public:
  ~Listing() { flush(); }
  Listing &add(const char *text) { return add(text, std::strlen(text)); }
  Listing &add(const char *text, size_t len) {
    while (len) {
      if (used_ == sizeof buf_) flush();
      size_t n = std::min(len, sizeof buf_ - used_);
      std::memcpy(buf_ + used_, text, n);
      used_ += n, text += n, len -= n;
    }
    return *this;
  }
  // The start of a line: the name and tabs up to the column.
  Listing &name(const char *name) {
    size_t len = std::strlen(name);
    add("\t", 1).add(name, len);
    return add("\t\t\t", len > 15 ? 1 : len >= 8 ? 2 : 3);
  }

 private:
  void flush() {
    std::fwrite(buf_, 1, used_, stdout);
    used_ = 0;
  }
  char buf_[2048];
  size_t used_ = 0;
};

// A table and its size: the service table, or a test's own.
struct Table {
  const ServiceEntry *rows;
  size_t size;
  const ServiceEntry *begin() const { return rows; }
  const ServiceEntry *end() const { return rows + size; }
};

const ServiceEntry *find_row(Table table, const char *name) {
  for (const ServiceEntry &e : table)
    if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

void usage(Table table, const char *program) {
  Listing out;
  out.add(program).add(" servicename start|stop|restart|shutdown|main args... [-f]\n");
  out.add("commands:\n"
          "start    : starts a registered service\n"
          "stop     : stops a registered service\n"
          "restart  : stops a registered service\n"
          "shutdown : shutdown all service\n\n"
          "options:\n"
          "-f : force start of service, no matter if neccessary\n"
          "List of services:\n");
  for (const ServiceEntry &e : table) {
    if (!e.start && !e.stop) continue;
    out.name(e.name);
    if (e.start) out.add("[start] ");
    if (e.stop) out.add("[stop] ");
    if (e.restart)
      out.add("[restart] (native) ");
    else if (e.start && e.stop)
      out.add("[restart] (emulated) ");
    out.add("\n", 1);
  }
  out.add("\nList of main routines:\n");
  for (const ServiceEntry &e : table)
    if (e.main) out.name(e.name).add("[main]\n");
}

bool in_shutdown_tail(const char *name) {
  for (const ShutdownStep &s : shutdown_tail)
    if (std::strcmp(s.row, name) == 0) return true;
  return false;
}

// Every stop operation in table order but the ones that carry the network
// and the log, which go last in an order of their own.
void shutdown_services(Table table) {
  for (const ServiceEntry &e : table)
    if (e.stop && !in_shutdown_tail(e.name)) e.stop();
  for (const ShutdownStep &s : shutdown_tail) s.stop();
}

// A dispatched start, with change detection for the rows that have it.
void start_service(const ServiceEntry &e) {
  SERVICE_DEBUG("call start for %s\n", e.name);
  if (!e.deps) {
    e.start();
    return;
  }
  const char *keys = e.deps();
  SERVICE_DEBUG("%s_deps exists, check nvram params %s\n", e.name, keys);
  int changed = nvram_states(keys);
  if (!changed && e.proc) {
    SERVICE_DEBUG("%s_proc exists, check process\n", e.name);
    if (!process_running(e.proc())) {
      SERVICE_DEBUG("process died or is not existing, trigger restart\n");
      e.start();
      nvram_states(keys);
      return;
    }
  }
  if (changed || force_start) {
    e.start();
    // Record the values as the start left them: keys it writes itself (a
    // generated host key) must not count as a change next time.
    nvram_states(keys);
  }
}

int run_main(const ServiceEntry &e, int argc, char **argv) {
  SERVICE_DEBUG("call main for %s\n", e.name);
  char **args = main_arguments(argc, argv);
  main_vector = args;
  return e.main(argc - 2, args);
}

int dispatch(const ServiceEntry &e, const char *verb, int argc, char **argv) {
  if (std::strcmp(verb, "start") == 0 && e.start) {
    start_service(e);
    return 0;
  }
  if (std::strcmp(verb, "stop") == 0 && e.stop) {
    SERVICE_DEBUG("call stop for %s\n", e.name);
    e.stop();
    return 0;
  }
  if (std::strcmp(verb, "restart") == 0 && (e.restart || (e.start && e.stop))) {
    SERVICE_DEBUG("call restart for %s\n", e.name);
    if (e.restart) {
      e.restart();
    } else {
      e.stop();
      e.start();
    }
    return 0;
  }
  if (std::strcmp(verb, "main") == 0 && e.main) return run_main(e, argc, argv);
  SERVICE_DEBUG("function %s_%s not found\n", verb, e.name);
  return -1;
}

}  // namespace

// `<service> main a1 a2 ...` calls the entry with ("<service>", a1, a2, ...).
char **main_arguments(int argc, char **argv) {
  char **args = static_cast<char **>(orvane_malloc(sizeof(char *) * argc));
  args[0] = argv[1];
  for (int i = 3; i < argc; i++) args[i - 2] = argv[i];
  args[argc - 2] = nullptr;
  return args;
}

int service_main(int argc, char **argv) {
  return dispatch_command(service_table, service_table_size, argc, argv);
}

int dispatch_command(const ServiceEntry *rows, size_t size, int argc, char **argv) {
  const Table table{rows, size};
  airbag_init();
  if (argc < 2 || (argc == 2 && std::strcmp(argv[1], "shutdown") != 0)) {
    usage(table, argc > 0 && argv[0] ? argv[0] : "service");
    return -1;
  }
  const char *name = argv[1];
  SERVICE_DEBUG("call service for %s\n", name);
  if (argc > 3 && std::strcmp(argv[3], "-f") == 0) force_start = true;
  airbag_setpostinfo(name);
  if (std::strcmp(name, "shutdown") == 0) {
    shutdown_services(table);
    return 0;
  }
  const char *verb = argv[2];
  const ServiceEntry *e = find_row(table, name);
  if (!e) {
    SERVICE_DEBUG("function %s_%s not found\n", verb, name);
    std::fprintf(stderr, "method %s not found\n", name);
    return -1;
  }
  return dispatch(*e, verb, argc, argv);
}
