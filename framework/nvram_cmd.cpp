// The nvram command: get, set, unset, show and commit on the configuration
// store.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "framework/entry.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/store/nvram_internal.h"

namespace {

// Nominal capacity shown by `show`, as flash partitions of such stores have.
constexpr size_t kCapacity = 64 * 1024;

int usage() {
  std::fputs("usage: nvram [get name] [set name=value] [unset name] [show] [commit]\n", stderr);
  return 1;
}

int show() {
  size_t count = 0;
  std::string_view body = nvram_internal::entries(&count);
  size_t pos = 0;
  // Entries are separated by NUL bytes. The last one may lack its NUL and then ends with body;
  // stepping to end + 1 passes body.size() and stops the loop.
  while (pos < body.size()) {
    size_t end = body.find('\0', pos);
    if (end == std::string_view::npos) end = body.size();
    std::fwrite(body.data() + pos, 1, end - pos, stdout);
    std::fputc('\n', stdout);
    pos = end + 1;
  }
  // Flushed before the totals, so that a failed write to stdout gives status 1. The totals go to
  // stderr, which leaves stdout to the entries alone.
  if (std::fflush(stdout) != 0) return 1;
  size_t used = body.size() + 1;
  // The values are unsigned, so the subtraction is made only when it cannot wrap: a body of 99
  // bytes counts as 100 and leaves 65436.
  std::fprintf(stderr, "size: %zu bytes (%zu left)\n", used, used < kCapacity ? kCapacity - used : 0);
  std::fprintf(stderr, "%zu entries\n", count);
  return 0;
}

int set(const char *assignment) {
  // The first '=' ends the name: "a=b=c" sets a to "b=c" and "a=" sets it to the empty text, while
  // "a" and "=b" get the usage line.
  const char *eq = std::strchr(assignment, '=');
  if (!eq || eq == assignment) return usage();
  std::string key(assignment, static_cast<size_t>(eq - assignment));
  if (!nvram_internal::valid_key(key.c_str())) {
    std::fprintf(stderr, "nvram: invalid name \"%s\"\n", key.c_str());
    return 1;
  }
  if (nvram_set(key.c_str(), eq + 1) != 0) {
    std::fprintf(stderr, "nvram: cannot set %s\n", key.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

// Verbs match only with their exact argument count, so a missing or extra word falls through to
// usage() and status 1.
int nvram_cmd_main(int argc, char **argv) {
  if (argc < 2) return usage();
  const char *verb = argv[1];
  if (argc == 3 && std::strcmp(verb, "get") == 0) {
    const char *v = nvram_safe_get(argv[2]);
    std::fputs(v, stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(verb, "set") == 0) return set(argv[2]);
  if (argc == 3 && std::strcmp(verb, "unset") == 0) {
    if (!nvram_internal::valid_key(argv[2])) return usage();
    if (nvram_unset(argv[2]) != 0) {
      std::fprintf(stderr, "nvram: cannot unset %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (argc == 2 && std::strcmp(verb, "show") == 0) return show();
  if (argc == 2 && std::strcmp(verb, "commit") == 0) {
    if (nvram_commit() != 0) {
      std::fputs("nvram: commit failed\n", stderr);
      return 1;
    }
    return 0;
  }
  return usage();
}
