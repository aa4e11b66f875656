// The change-records file beside the live store: what every dispatched
// start with dependencies reads to tell whether its keys changed.
// The store keeps every value it hands out for the life of the process, so
// each run ends with more memory in use by design: no leak checks.
// fuzz-options: -detect_leaks=0
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/store/nvram.h"
#include "framework/platform/store/nvram_internal.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/store_harness.h"

namespace {

// The lists and keys the file names ("list:a b", "key:k"), and one pair of
// our own, so that every run asks something.
void names_in(std::string_view file, std::vector<std::string> *lists,
              std::vector<std::string> *keys) {
  nvram_internal::Parsed p;
  const char *why = "";
  if (nvram_internal::parse(file, &p, &why, true)) {
    size_t pos = 0;
    while (pos < p.body.size() && lists->size() + keys->size() < 8) {
      size_t end = p.body.find('\0', pos);
      std::string_view e = p.body.substr(pos, end - pos);
      std::string name(e.substr(0, e.find('=')));
      pos = end + 1;
      // Names come from the code: never a line end (no key holds one).
      if (name.find('\n') != std::string::npos) continue;
      if (name.rfind("list:", 0) == 0) lists->push_back(name.substr(5));
      if (name.rfind("key:", 0) == 0) keys->push_back(name.substr(4));
    }
  }
  lists->push_back("fuzz_a fuzz_b");
  keys->push_back("fuzz_a");
}

void check_records_file(const std::string &path) {
  std::string file = fuzz_read_file(path);
  nvram_internal::Parsed p;
  const char *why = "";
  FUZZ_CHECK(nvram_internal::parse(file, &p, &why, true), std::string(why) + ": " + file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view file(reinterpret_cast<const char *>(data), size);
  const StoreDirs dirs = empty_store_dirs();
  FUZZ_CHECK(fuzz_write_file(dirs.live + "/states", file), dirs.live);
  nvram_use_dirs_for_tests(dirs.live.c_str(), dirs.commit.c_str());
  nvram_set("fuzz_a", "1");

  std::vector<std::string> lists, keys;
  names_in(file, &lists, &keys);
  for (const std::string &list : lists) {
    nvram_states(list.c_str());
    // Recorded now: unchanged until a key of the list changes.
    FUZZ_CHECK(nvram_states(list.c_str()) == 0, list);
    nvram_delstates(list.c_str());
    FUZZ_CHECK(nvram_states(list.c_str()) == 1, list);
  }
  for (const std::string &key : keys) {
    nvram_state_change(key.c_str());
    FUZZ_CHECK(nvram_state_change(key.c_str()) == 0, key);
  }
  // A change of a listed key shows once.
  nvram_set("fuzz_a", "2");
  FUZZ_CHECK(nvram_states("fuzz_a fuzz_b") == 1, file);
  FUZZ_CHECK(nvram_states("fuzz_a  fuzz_b") == 0, file);
  FUZZ_CHECK(nvram_state_change("fuzz_a") == 1, file);
  check_records_file(dirs.live + "/states");
  return 0;
}
