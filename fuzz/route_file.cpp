// Route files (/tmp/udhcpstaticroutes, /tmp/tvrouting): lines the route
// appliers read back and turn into "ip route" argument vectors.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/platform/net/addr.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "fuzz/support/fuzz_support.h"
#include "network/lan/lan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  for (std::string_view line : split_fields(text, '\n')) {
    std::string dest = "unchanged", gw = "unchanged";
    if (!parse_route_line(std::string(line), dest, gw)) {
      FUZZ_CHECK(dest == "unchanged" && gw == "unchanged", line);
      continue;
    }
    // One argv word each, never an option: a network without host bits and
    // a plain address.
    auto p = Prefix4::parse(dest);
    FUZZ_CHECK(p && !p->host_bits_set() && p->text() == dest, line);
    auto g = Ipv4::parse(gw);
    FUZZ_CHECK(g && g->text() == gw, line);
    // The line held exactly these two words.
    FUZZ_CHECK(split_words(line, " \t\n\v\f\r").size() == 2, line);
  }
  return 0;
}
