// The DHCPv6 client's event environment (dhcp6c runs its script with what
// the server sent): DNS and SIP servers, domain and SIP names.  What the
// parser keeps goes into the store, the resolver file and the LAN's radvd
// and DHCPv6 server files: addresses in their text form, names of name
// bytes, one line each; an absent variable stays absent.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/platform/net/addr.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "fuzz/support/fuzz_env.h"
#include "fuzz/support/fuzz_support.h"
#include "network/ipv6/ipv6_internal.h"

namespace {

void check_list(const TableView &env, const char *var, const std::optional<std::string> &kept,
                bool addresses) {
  FUZZ_CHECK(kept.has_value() == env.exists(var), var);
  if (!kept) return;
  std::vector<std::string> words = split_words(*kept, " ");
  FUZZ_CHECK(join(words, " ") == *kept, *kept);
  FUZZ_CHECK(words.size() <= split_words(env.get(var), " ").size(), *kept);
  for (const std::string &w : words) {
    if (addresses) {
      auto a = Ipv6::parse(w);
      FUZZ_CHECK(a && !a->any() && a->text() == w, *kept);
    } else {
      FUZZ_CHECK(sv_valid_domain(w) && w.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                           "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                           "0123456789.-") == std::string::npos,
                 *kept);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TableView env = fuzz_env(std::string_view(reinterpret_cast<const char *>(data), size));
  Learned6 l = parse_learned6(env);
  check_list(env, "new_domain_name_servers", l.dns, true);
  check_list(env, "new_domain_name", l.domain, false);
  check_list(env, "new_sip_name", l.sip_name, false);
  check_list(env, "new_sip_servers", l.sip_servers, true);
  for (const std::string &why : l.skipped) FUZZ_CHECK(fuzz_log_safe(why), why);
  return 0;
}
