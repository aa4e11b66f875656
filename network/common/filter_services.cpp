/*
 * Parses the embedded table once, at the first query, and answers lookups from that one list,
 * where the first entry of a name wins.
 */
#include "network/common/filter_services.h"

#include "framework/platform/text/words.h"

extern const char embedded_filter_services_txt[];

namespace {

std::vector<FilterService> load_services() {
  std::vector<FilterService> out;
  for (const std::string &line : split_words(embedded_filter_services_txt, "\n")) {
    if (line[0] == '#') continue;
    std::vector<std::string> w = split_words(line, " \t");
    if (w.size() != 3) continue;
    FilterService s{w[0], w[1], {}};
    bool ported = s.proto == "tcp" || s.proto == "udp" || s.proto == "both";
    // Only these three protocols have their third word parsed; other lines still need three words,
    // but their ports keep the initial value.
    if (ported && !parse_port_range(w[2], &s.ports)) continue;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

const std::vector<FilterService> &filter_services() {
  static const std::vector<FilterService> services = load_services();
  return services;
}

const FilterService *find_filter_service(std::string_view name) {
  for (const FilterService &s : filter_services())
    if (s.name == name) return &s;
  return nullptr;
}
