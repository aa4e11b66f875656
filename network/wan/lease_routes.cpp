// Classless static routes of a DHCP lease.
//
// The client hands them over in the hook's environment ("staticroutes", or
// the older Microsoft option "msstaticroutes") as "dest/prefix gw" pairs.
// The hook entry checks every pair and saves the good ones as data, one
// "DEST/PREFIX GATEWAY" a line, in /tmp/udhcpstaticroutes (WAN client) or
// /tmp/tvrouting (IPTV client).  /etc/cidrroute.sh, a link to this program,
// applies such a file with "ip route replace"; nothing in it is ever run.
//
// /tmp is shared: the route files are read only when they are our own
// (read_trusted), so a file another user planted installs nothing.  What a
// file last applied is remembered in the private state directory, so that
// the routes of an older lease go when a new lease no longer carries them.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/shutils.h"
#include "framework/platform/text/validate.h"
#include "network/common/wanstate.h"
#include "network/wan/wan.h"

namespace {

const char *route_file_of(const char *service) {
  if (!std::strcmp(service, "dhcpc")) return DHCPC_ROUTES;
  if (!std::strcmp(service, "dhcpc_tv")) return DHCPC_TV_ROUTES;
  return nullptr;
}

// "ip route VERB DEST [via GW] [dev IF]"; a gateway 0.0.0.0 is a link route.
std::vector<std::string> route_argv(const char *verb, const LeaseRoute &r, const std::string &dev) {
  std::vector<std::string> argv = {"ip", "route", verb, r.destination.text()};
  if (!r.gateway.any()) argv.insert(argv.end(), {"via", r.gateway.text()});
  if (!dev.empty()) argv.insert(argv.end(), {"dev", dev});
  return argv;
}

// One line of a route file: "DEST/PREFIX GATEWAY", the destination a
// network (we write them so: anything else is not ours).
std::optional<LeaseRoute> route_line(std::string_view line) {
  std::vector<std::string> words = split_words(line, " ");
  if (words.size() != 2) return std::nullopt;
  auto dest = Prefix4::parse(words[0]);
  auto gw = Ipv4::parse(words[1]);
  if (!dest || dest->host_bits_set() || !gw) return std::nullopt;
  return LeaseRoute{*dest, *gw};
}

// The routes of a route file's text, a bad line logged and skipped.
std::vector<LeaseRoute> routes_of(const std::string &text, const char *path) {
  std::vector<LeaseRoute> routes;
  for (std::string_view line : split_fields(text, '\n')) {
    if (line.empty()) continue;
    if (auto r = route_line(line))
      routes.push_back(*r);
    else
      orvane_loginfo("cidrroute", "%s: ignoring a line that is not a route", path);
  }
  return routes;
}

// Where the routes last applied from path are remembered: "" when the
// private directory cannot be had.
std::string applied_record(const char *path) {
  const char *dir = private_dir();
  if (!dir) return std::string();
  const char *base = std::strrchr(path, '/');
  return std::string(dir) + "/applied-" + (base ? base + 1 : path);
}

std::vector<LeaseRoute> applied_routes(const std::string &record) {
  std::string text;
  if (record.empty() || !read_trusted(record.c_str(), &text)) return {};
  return routes_of(text, record.c_str());
}

bool contains(const std::vector<LeaseRoute> &routes, const LeaseRoute &r) {
  for (const LeaseRoute &x : routes)
    if (x == r) return true;
  return false;
}

// Makes the routes of path exactly want: the ones applied before and no
// longer wanted are removed, the wanted ones put in place.
void apply_routes(const char *path, const std::vector<LeaseRoute> &want, const std::string &dev) {
  std::string record = applied_record(path);
  for (const LeaseRoute &old : applied_routes(record))
    if (!contains(want, old)) eval_argv(route_argv("del", old, dev));
  for (const LeaseRoute &r : want) eval_argv(route_argv("replace", r, dev));
  if (!record.empty() && write_file_atomic(record.c_str(), route_file_text(want), 0600) != 0)
    orvane_loginfo("cidrroute", "%s: cannot record the routes applied", path);
}

std::string interface_from_env() {
  std::string dev = getenv_chomped("interface");
  return sv_valid_ifname(dev) ? dev : std::string();
}

}  // namespace

std::string LeaseRoute::text() const { return destination.text() + " " + gateway.text(); }

// The pairs up to the first one that is not a route: past a bad word the
// pairs no longer line up, and a hostile list is not worth salvaging.
std::vector<LeaseRoute> parse_lease_routes(std::string_view value, std::vector<std::string> *rejected) {
  std::vector<LeaseRoute> routes;
  std::vector<std::string> words = split_words(value, " \t\r\n");
  for (size_t i = 0; i < words.size(); i += 2) {
    std::optional<Prefix4> dest = Prefix4::parse(words[i]);
    std::optional<Ipv4> gw = i + 1 < words.size() ? Ipv4::parse(words[i + 1]) : std::nullopt;
    if (!dest || !gw) {
      if (rejected) rejected->assign(words.begin() + i, words.end());
      break;
    }
    routes.push_back(LeaseRoute{Prefix4{dest->network(), dest->length}, *gw});
  }
  return routes;
}

std::string route_file_text(const std::vector<LeaseRoute> &routes) {
  std::string text;
  for (const LeaseRoute &r : routes) text += r.text() + "\n";
  return text;
}

void save_lease_routes(const char *service, const char *event) {
  const char *path = route_file_of(service);
  if (!path || !event) return;
  if (!std::strstr(event, "bound") && !std::strstr(event, "renew") && !std::strstr(event, "update"))
    return;
  bool present = false;
  std::string value = getenv_chomped("staticroutes", &present);
  if (!present) value = getenv_chomped("msstaticroutes", &present);
  if (!present && std::strstr(event, "update")) return;  // an update without routes keeps them
  std::vector<std::string> rejected;
  std::vector<LeaseRoute> routes = parse_lease_routes(value, &rejected);
  if (!rejected.empty())
    orvane_loginfo("udhcpc", "dropping %zu word(s) of the lease's classless routes: not routes", rejected.size());
  // Not written (the writer logs why): no routes of an older lease either.
  if (write_file_atomic(path, route_file_text(routes), 0644) != 0) unlink(path);
}

int cidrroute_main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cidrroute.sh FILE\n");
    return 1;
  }
  std::string text;
  // Missing (no classless routes in this lease) is an empty list; a file
  // that is not ours is not read at all (read_trusted logs and moves it).
  if (!read_trusted(argv[1], &text) && errno != ENOENT) return 1;
  apply_routes(argv[1], routes_of(text, argv[1]), interface_from_env());
  return 0;
}

void withdraw_lease_routes(const char *path) { apply_routes(path, {}, interface_from_env()); }
