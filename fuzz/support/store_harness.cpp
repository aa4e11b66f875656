#include "fuzz/support/store_harness.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framework/platform/store/nvram.h"
#include "framework/platform/store/nvram_internal.h"
#include "fuzz/support/fuzz_support.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The entries of a store body in order; text without '=' is no entry.
Entries entries_of(std::string_view body) {
  Entries out;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t end = body.find('\0', pos);
    if (end == std::string_view::npos) end = body.size();
    std::string_view e = body.substr(pos, end - pos);
    size_t eq = e.find('=');
    if (eq != std::string_view::npos)
      out.emplace_back(std::string(e.substr(0, eq)), std::string(e.substr(eq + 1)));
    pos = end + 1;
  }
  return out;
}

// What a lookup of key must give: the value of its first entry.
const std::string *first_value(const Entries &entries, const std::string &key) {
  for (const auto &kv : entries)
    if (kv.first == key) return &kv.second;
  return nullptr;
}

void check_lookup(const Entries &entries, const std::string &key) {
  const char *got = nvram_get(key.c_str());
  const std::string *want = nvram_internal::valid_key(key.c_str()) ? first_value(entries, key)
                                                                   : nullptr;
  FUZZ_CHECK((got == nullptr) == (want == nullptr), key);
  if (got) FUZZ_CHECK(*want == got, key);
}

void check_listing(std::string_view body) {
  size_t size = nvram_size();
  std::vector<char> all(size + 1, 'x');
  FUZZ_CHECK(nvram_getall(all.data(), all.size()) == 0, body);
  // The entries as they stand, then an empty text.
  FUZZ_CHECK(size == body.size() + 1, body);
  FUZZ_CHECK(std::memcmp(all.data(), body.data(), body.size()) == 0, body);
  FUZZ_CHECK(all[body.size()] == '\0', body);
}

// Whether two entry lists hold the same keys with the same values (a lookup
// gives a key's first entry; the order of the keys is the store's own).
bool same_keys(const Entries &a, const Entries &b) {
  auto keys = [](const Entries &e) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto &kv : e)
      if (first_value(e, kv.first) == &kv.second) out.push_back(kv);
    std::sort(out.begin(), out.end());
    return out;
  };
  return keys(a) == keys(b);
}

// The committed copy a commit leaves must pass the full check a boot makes,
// and a boot on it (a fresh live store over it) must hold what was there.
// The copy is a snapshot and the changes appended since, so it is compared
// by what it loads to, not byte for byte.
void check_commit(const std::string &commit_dir) {
  size_t count = 0;
  const Entries before = entries_of(nvram_internal::entries(&count));
  FUZZ_CHECK(nvram_commit() == 0, commit_dir);
  std::string file = fuzz_read_file(commit_dir + "/store");
  nvram_internal::Parsed p;
  const char *why = "";
  bool loads = nvram_internal::parse(file, &p, &why, true);
  FUZZ_CHECK(loads, std::string(why) + ": " + file);
  if (!loads) return;
  const std::string boot = fuzz_scratch_dir() + "/boot";
  mkdir(boot.c_str(), 0700);
  fuzz_empty_dir(boot);
  nvram_use_dirs_for_tests(boot.c_str(), commit_dir.c_str());
  (void)nvram_get("fuzz.none");
  const Entries after = entries_of(nvram_internal::entries(&count));
  FUZZ_CHECK(same_keys(before, after), file);
  for (const auto &kv : before) check_lookup(before, kv.first);
}

}  // namespace

StoreDirs empty_store_dirs() {
  StoreDirs d{fuzz_scratch_dir() + "/live", fuzz_scratch_dir() + "/commit"};
  for (const std::string &dir : {d.live, d.commit}) {
    mkdir(dir.c_str(), 0700);
    fuzz_empty_dir(dir);
  }
  return d;
}

void exercise_store(std::string_view file, bool committed) {
  const StoreDirs dirs = empty_store_dirs();
  const std::string &live = dirs.live, &commit = dirs.commit;
  FUZZ_CHECK(fuzz_write_file((committed ? commit : live) + "/store", file), live);
  nvram_use_dirs_for_tests(live.c_str(), commit.c_str());

  nvram_internal::Parsed parsed, full;
  const char *why = "";
  // A reader checks the header only; a writer builds on the file only when
  // it passes the full check (checksum, entry count), else on the committed
  // copy, which the harness leaves empty.
  bool good = nvram_internal::parse(file, &parsed, &why, committed);
  bool writable = good && nvram_internal::parse(file, &full, &why, true);
  // The first read loads (or repairs) the store.
  (void)nvram_get("fuzz.none");
  size_t count = 0;
  std::string body(nvram_internal::entries(&count));
  if (!good) {
    FUZZ_CHECK(body.empty() && count == 0, file);
  } else {
    FUZZ_CHECK(body == parsed.body, file);
  }
  check_listing(body);
  const Entries entries = entries_of(body);

  // Enough lookups to pass from scanning the file to the index.
  std::vector<std::string> keys;
  for (const auto &kv : entries) {
    if (keys.size() >= 6) break;
    keys.push_back(kv.first);
  }
  keys.push_back("fuzz.none");
  for (int round = 0; round < 3; round++)
    for (const std::string &k : keys) check_lookup(entries, k);

  // A set is seen at once and touches no other key.
  Entries after = writable ? entries : Entries();
  FUZZ_CHECK(nvram_set("fuzz.new", "value") == 0, file);
  after.emplace_back("fuzz.new", "value");
  if (!after.empty() && nvram_internal::valid_key(after[0].first.c_str())) {
    FUZZ_CHECK(nvram_set(after[0].first.c_str(), "changed") == 0, file);
    after[0].second = "changed";
  }
  for (const std::string &k : keys) check_lookup(after, k);
  check_lookup(after, "fuzz.new");
  check_commit(commit);
}
