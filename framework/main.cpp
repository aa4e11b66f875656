// One executable, many names: service, nvram, rc (and the hook links that
// point to it), cidrroute.sh (the route applier of the DHCP hooks),
// set-pppoepid (pppoecd's report of its interface), dhcp6c-state (the
// DHCPv6 client's event script), hb_connect and
// hb_disconnect (the heartbeat login client's programs), filter,
// startservice, stopservice, startservice_f, startservices, stopservices.
// The name it was run under picks the entry.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/entry.h"
#include "framework/platform/process/process.h"
#include "network/wan/ppp.h"
#include "network/wan/wan.h"

namespace {

const char *base_name(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Runs `service <args...>` in this process.
int dispatch(std::vector<std::string> words) {
  std::vector<char *> argv;
  argv.reserve(words.size() + 1);
  for (auto &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return service_main(static_cast<int>(words.size()), argv.data());
}

// startservice NAME [-f] / stopservice NAME [-f]
int start_or_stop(const char *prog, const char *verb, int argc, char **argv, bool force) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s servicename%s\n", prog, force ? "" : " [-f]");
    return 1;
  }
  std::vector<std::string> words{"service", argv[1], verb};
  if (force || (argc > 2 && std::strcmp(argv[2], "-f") == 0)) words.emplace_back("-f");
  return dispatch(words);
}

// The hook links of the DHCP and PPP clients end in the main operation of the
// matching service, with arguments and environment unchanged.  For the DHCP
// clients the lease's classless routes are first saved, checked, as data
// (/tmp/udhcpstaticroutes, /tmp/tvrouting) for /etc/cidrroute.sh.
int hook_entry(const char *service, int argc, char **argv) {
  save_lease_routes(service, argc > 1 ? argv[1] : nullptr);
  std::vector<std::string> words{"service", service, "main"};
  for (int i = 1; i < argc; i++) words.emplace_back(argv[i]);
  return dispatch(words);
}

struct Hook {
  const char *link;
  const char *service;
};
constexpr Hook hooks[] = {
    {"dhcpc", "dhcpc"},   {"dhcpc_tv", "dhcpc_tv"},         {"ip-up", "ipup"},
    {"ip-down", "ipdown"}, {"hb_connect", "hb_connect"}, {"hb_disconnect", "hb_disconnect"},
    {"dhcp6c-state", "dhcp6c_state"}};

}  // namespace

int main(int argc, char **argv) {
  // Hooks, cron and the web interface call with PATHs of their own (or none):
  // what the program runs must not depend on them.
  use_firmware_path();
  const char *name = base_name(argc > 0 && argv[0] ? argv[0] : "service");

  if (std::strcmp(name, "nvram") == 0) return nvram_cmd_main(argc, argv);
  if (std::strcmp(name, "cidrroute.sh") == 0) return cidrroute_main(argc, argv);
  if (std::strcmp(name, "set-pppoepid") == 0) return set_pppoepid_main(argc, argv);
  for (const Hook &h : hooks)
    if (std::strcmp(name, h.link) == 0) return hook_entry(h.service, argc, argv);
  if (std::strcmp(name, "rc") == 0) {
    // rc <service> <verb> [args]: the same as service, for scripts that call
    // the entry by this name.
    if (argc > 1) {
      for (const Hook &h : hooks)
        if (std::strcmp(argv[1], h.link) == 0) return hook_entry(h.service, argc - 1, argv + 1);
    }
    return service_main(argc, argv);
  }
  // The access restrictions' schedule lines run /sbin/filter add|del <n>.
  if (std::strcmp(name, "filter") == 0) {
    std::vector<std::string> words{"service", "filter", "main"};
    for (int i = 1; i < argc; i++) words.emplace_back(argv[i]);
    return dispatch(words);
  }
  if (std::strcmp(name, "startservice") == 0) return start_or_stop(name, "start", argc, argv, false);
  if (std::strcmp(name, "stopservice") == 0) return start_or_stop(name, "stop", argc, argv, false);
  if (std::strcmp(name, "startservice_f") == 0) return start_or_stop(name, "start", argc, argv, true);
  // The platform's own services, started before the WAN and stopped before
  // it goes: the LAN's DNS forwarder and DHCP server, so that the LAN is
  // served while the WAN is still down (the WAN completion restarts it),
  // and the scheduler, which nothing else starts at boot and which runs the
  // access restrictions' switches and the user's jobs.
  if (std::strcmp(name, "startservices") == 0) {
    int rc = dispatch({"service", "dnsmasq", "start"});
    dispatch({"service", "cron", "start"});
    return rc;
  }
  if (std::strcmp(name, "stopservices") == 0) {
    dispatch({"service", "cron", "stop"});
    return dispatch({"service", "dnsmasq", "stop"});
  }
  return service_main(argc, argv);
}
