// quagga_writememory: the routing suite's files as they are now become the
// stored texts, used verbatim by every later start ("<daemon>_copt" 1 and
// "<daemon>_conf").  Only files of our own are taken: a file someone else
// put under that name in /tmp is moved aside, and its daemon's text cleared
// as for a missing file.
#include <string>

#include "framework/platform/files/trusted.h"
#include "framework/platform/store/nvram.h"
#include "services/routing/routing.h"

void start_quagga_writememory() {
  for (const char *daemon : {"zebra", "ospfd", "ospf6d", "bgpd", "ripd"}) {
    std::string name(daemon), text;
    std::string copt = name + "_copt", conf = name + "_conf";
    if (read_trusted(("/tmp/" + name + ".conf").c_str(), &text)) {
      // The store holds text: a file with a NUL byte is taken up to it.
      nvram_set(copt.c_str(), "1");
      nvram_set(conf.c_str(), text.c_str());
    } else {
      nvram_set(copt.c_str(), "0");
      nvram_unset(conf.c_str());
    }
  }
  nvram_async_commit();
}
