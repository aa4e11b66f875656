// The configuration store against private directories: values, pointers that
// outlive changes, sharing between processes, boot from the committed copy,
// damaged files, modes, records and defaults.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/platform/store/nvram.h"
#include "framework/platform/store/nvram_internal.h"
#include "tests/unit/support/case_name.h"
#include "tests/unit/support/helpers_sandbox.h"
#include "tests/unit/support/temp_store.h"

extern const char embedded_defaults_txt[];
extern const unsigned long embedded_defaults_txt_size;

namespace {

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

mode_t mode_of(const std::string &path) {
  struct stat sb;
  if (lstat(path.c_str(), &sb) != 0) return 0;
  return sb.st_mode & 07777;
}

// Runs body in a child process; true when it exited 0.
template <typename F>
bool in_child(F body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body() ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class NvramStore : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (HasFatalFailure()) return;
    live_ = root_ + "/live";
    commit_ = root_ + "/jffs/nvram";
    nvram_use_dirs_for_tests(live_.c_str(), commit_.c_str());
  }
  // What a fresh process would see (nothing loaded yet).
  void fresh_process() { nvram_use_dirs_for_tests(live_.c_str(), commit_.c_str()); }
  // A reboot: the RAM file system is gone.
  void reboot() {
    std::error_code ec;
    std::filesystem::remove_all(live_, ec);
    ASSERT_FALSE(ec) << live_ << ": " << ec.message();
    fresh_process();
  }

  std::string live_, commit_;
};

TEST_F(NvramStore, SetGetUnsetAndOddValues) {
  EXPECT_STREQ(nvram_safe_get("missing"), "");
  EXPECT_EQ(nvram_get("missing"), nullptr);
  EXPECT_FALSE(nvram_exists("missing"));

  const std::vector<std::pair<const char *, std::string>> cases = {
      {"plain", "1"},
      {"empty", ""},
      {"equals", "a=b=c"},
      {"lines", "first\nsecond\n"},
      {"blanks", "  x  "},
      {"binary", "\x01\x7f\xff tab\t"},
      {"long", std::string(20000, 'v')},
  };
  for (auto &c : cases) ASSERT_EQ(nvram_set(c.first, c.second.c_str()), 0) << c.first;
  for (auto &c : cases) {
    EXPECT_EQ(nvram_safe_get(c.first), c.second) << c.first;
    EXPECT_TRUE(nvram_exists(c.first)) << c.first;
  }
  EXPECT_TRUE(nvram_empty("empty"));
  EXPECT_TRUE(nvram_empty("missing"));

  // A key that is the tail of another key, or a value that looks like a key.
  nvram_set("wan_proto", "dhcp");
  nvram_set("proto", "x");
  nvram_set("k", "proto=fake");
  EXPECT_STREQ(nvram_safe_get("proto"), "x");
  EXPECT_STREQ(nvram_safe_get("wan_proto"), "dhcp");

  EXPECT_EQ(nvram_unset("plain"), 0);
  EXPECT_FALSE(nvram_exists("plain"));
  EXPECT_EQ(nvram_unset("plain"), 0);
  EXPECT_EQ(nvram_safe_unset("plain"), 0);
  EXPECT_EQ(nvram_set("blanks", nullptr), 0);
  EXPECT_FALSE(nvram_exists("blanks"));

  // Names the store cannot hold.
  EXPECT_EQ(nvram_set("", "x"), -1);
  EXPECT_EQ(nvram_set("a=b", "x"), -1);
  EXPECT_EQ(nvram_set("a\nb", "x"), -1);
  EXPECT_EQ(nvram_set(nullptr, "x"), -1);
  EXPECT_STREQ(nvram_safe_get(nullptr), "");

  fresh_process();
  for (auto &c : cases) {
    if (std::string(c.first) != "plain" && std::string(c.first) != "blanks") {
      EXPECT_EQ(nvram_safe_get(c.first), c.second) << c.first;
    }
  }
}

// Lookups scan the file before a process builds its index: every alignment
// of key and entry, keys that prefix each other, values holding key text.
TEST_F(NvramStore, ScanAndIndexAgree) {
  std::vector<std::pair<std::string, std::string>> kv;
  unsigned seed = 12345;
  auto next = [&seed](unsigned n) { return (seed = seed * 1103515245 + 12345) / 65536 % n; };
  for (int i = 0; i < 300; i++) {
    std::string key = std::string(1 + next(19), "abw"[next(3)]) + std::to_string(next(9));
    std::string value = std::string(next(23), 'v') + key + (next(2) ? "=" : "\n=x");
    kv.emplace_back(key, value);
  }
  std::vector<std::pair<std::string, std::string>> unique;
  for (auto &p : kv) {
    bool seen = false;
    for (auto &u : unique) seen = seen || u.first == p.first;
    if (!seen) unique.push_back(p);
    ASSERT_EQ(nvram_set(p.first.c_str(), p.second.c_str()), 0);
  }
  for (auto &p : unique) nvram_set(p.first.c_str(), p.second.c_str());
  // Short entries at the very end, where the wide steps do not reach.
  nvram_set("last_empty", "");
  nvram_set("q", "1");
  fresh_process();
  EXPECT_STREQ(nvram_safe_get("q"), "1");
  EXPECT_TRUE(nvram_exists("last_empty"));
  for (int pass = 0; pass < 2; pass++) {
    for (size_t i = 0; i < unique.size(); i++) {
      if (pass == 0 && i % 5 == 0) fresh_process();  // stay below the index threshold
      EXPECT_EQ(nvram_safe_get(unique[i].first.c_str()), unique[i].second) << unique[i].first;
      EXPECT_FALSE(nvram_exists((unique[i].first + "x").c_str()));
      EXPECT_FALSE(nvram_exists(unique[i].first.substr(1).c_str()) &&
                   std::none_of(unique.begin(), unique.end(), [&](auto &u) {
                     return u.first == unique[i].first.substr(1);
                   }));
    }
  }
}

TEST_F(NvramStore, PointersStayValidAcrossChanges) {
  nvram_set("a", "one");
  const char *first = nvram_safe_get("a");
  EXPECT_EQ(nvram_safe_get("a"), first);  // the same value: the same copy
  nvram_set("a", "two");
  nvram_set("b", std::string(5000, 'b').c_str());
  const char *second = nvram_safe_get("a");
  nvram_unset("a");
  EXPECT_STREQ(first, "one");
  EXPECT_STREQ(second, "two");
  // Enough lookups to move from scanning to the index, then more changes.
  std::vector<const char *> kept;
  for (int i = 0; i < 50; i++) {
    std::string v = "value" + std::to_string(i);
    nvram_set("c", v.c_str());
    kept.push_back(nvram_safe_get("c"));
    for (int j = 0; j < 10; j++) nvram_safe_get("b");
  }
  for (int i = 0; i < 50; i++) EXPECT_EQ(kept[i], "value" + std::to_string(i));
}

TEST_F(NvramStore, ChangesOfOtherProcessesAreSeen) {
  nvram_set("a", "parent");
  for (int i = 0; i < 40; i++) nvram_safe_get("a");  // the index is built
  ASSERT_TRUE(in_child([] { return nvram_match("a", "parent") && nvram_set("a", "child") == 0 &&
                                   nvram_set("new", "n") == 0; }));
  EXPECT_STREQ(nvram_safe_get("a"), "child");
  EXPECT_STREQ(nvram_safe_get("new"), "n");
  ASSERT_TRUE(in_child([] { return nvram_unset("new") == 0; }));
  EXPECT_FALSE(nvram_exists("new"));
}

// A writer publishes the new generation just before its rename.  Killed in
// between, it leaves a number no file carries: readers must go on reading
// the file as it is, and see the next write.
TEST_F(NvramStore, GenerationWithoutItsFile) {
  nvram_set("a", "1");
  for (int i = 0; i < 20; i++) nvram_safe_get("a");
  int fd = open((live_ + "/shared").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  uint32_t generation = 0;
  ASSERT_EQ(pread(fd, &generation, sizeof generation, 0), 4);
  generation++;
  ASSERT_EQ(pwrite(fd, &generation, sizeof generation, 0), 4);
  close(fd);
  EXPECT_STREQ(nvram_safe_get("a"), "1");
  ASSERT_TRUE(in_child([] { return nvram_set("a", "2") == 0; }));
  EXPECT_STREQ(nvram_safe_get("a"), "2");
  ASSERT_TRUE(in_child([] { return nvram_set("a", "3") == 0; }));
  EXPECT_STREQ(nvram_safe_get("a"), "3");
}

// The generation in the shared page is 32 bits and wraps.  A reader racing a
// writer in another process sees every change in order, across the wrap:
// never an older value after a newer one, and the last one once the writer
// is done.  (Run by the cross builds under emulation too, where each process
// is its own emulator sharing only the page.)
TEST_F(NvramStore, ReaderFollowsAWriterAcrossTheWrap) {
  nvram_set("counter", "0");
  const uint32_t start = UINT32_MAX - 150;
  int fd = open((live_ + "/shared").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, &start, sizeof start, 0), 4);
  constexpr int kWrites = 300;
  pid_t writer = fork();
  if (writer == 0) {
    bool ok = true;
    for (int i = 1; i <= kWrites; i++) ok = nvram_seti("counter", i) == 0 && ok;
    _exit(ok ? 0 : 1);
  }
  int last = 0, backwards = 0;
  for (int round = 0; last < kWrites && round < 1000000; round++) {
    int now = nvram_geti("counter");
    if (now < last) backwards++;
    last = std::max(last, now);
    if (round % 64 == 63 && waitpid(writer, nullptr, WNOHANG) == writer) writer = -1;
    if (writer < 0 && now == last) break;
  }
  int status = 0;
  if (writer > 0) waitpid(writer, &status, 0);
  EXPECT_TRUE(writer < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
  EXPECT_EQ(backwards, 0);
  EXPECT_EQ(nvram_geti("counter"), kWrites);
  uint32_t now = 0;
  ASSERT_EQ(pread(fd, &now, sizeof now, 0), 4);
  close(fd);
  EXPECT_EQ(now, static_cast<uint32_t>(start + kWrites)) << "one step per change, wrapped";
}

TEST_F(NvramStore, ConcurrentWritersLoseNothing) {
  nvram_set("seed", "1");  // the live store exists before the writers race
  std::vector<pid_t> kids;
  for (int w = 0; w < 2; w++) {
    pid_t pid = fork();
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < 500; i++) {
        std::string key = "w" + std::to_string(w) + "_" + std::to_string(i);
        ok = nvram_set(key.c_str(), key.c_str()) == 0 && ok;
      }
      _exit(ok ? 0 : 1);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(nvram_count(), 1001u);
  for (int w = 0; w < 2; w++)
    for (int i = 0; i < 500; i++) {
      std::string key = "w" + std::to_string(w) + "_" + std::to_string(i);
      ASSERT_STREQ(nvram_safe_get(key.c_str()), key.c_str());
    }
}

TEST_F(NvramStore, ForkedChildTakesItsOwnLock) {
  // A child inherits the parent's open lock file; sharing it would let both
  // write at once.
  nvram_set("x", "0");
  pid_t pid = fork();
  if (pid == 0) {
    for (int i = 0; i < 300; i++) nvram_nseti(i, "child_%d", i);
    _exit(0);
  }
  for (int i = 0; i < 300; i++) nvram_nseti(i, "parent_%d", i);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(nvram_count(), 601u);
}

TEST_F(NvramStore, CommitSurvivesRebootAndUncommittedIsLost) {
  nvram_set("kept", "yes\nreally");
  nvram_set("gone_later", "1");
  ASSERT_EQ(nvram_commit(), 0);
  nvram_set("uncommitted", "1");
  nvram_unset("gone_later");
  reboot();
  EXPECT_STREQ(nvram_safe_get("kept"), "yes\nreally");
  EXPECT_STREQ(nvram_safe_get("gone_later"), "1");
  EXPECT_FALSE(nvram_exists("uncommitted"));
  // The boot rebuilt the live store: other processes see it too.
  EXPECT_TRUE(in_child([] { return nvram_match("kept", "yes\nreally"); }));
}

// A commit writes what the committed copy lacks: nothing when the values
// are the committed ones, the changes since the last commit appended to it
// otherwise, the whole store when its snapshot is another.
TEST_F(NvramStore, CommitWritesOnlyWhatChanged) {
  nvram_set("a", "1");
  nvram_set("b", "1");
  ASSERT_EQ(nvram_commit(), 0);
  const std::string first = slurp(commit_ + "/store");
  struct stat before, after;
  ASSERT_EQ(stat((commit_ + "/store").c_str(), &before), 0);
  nvram_set("a", "2");
  nvram_set("a", "1");  // back to what is committed
  ASSERT_EQ(nvram_commit(), 0);
  EXPECT_EQ(slurp(commit_ + "/store"), first);  // not written
  nvram_set("a", "3");
  ASSERT_EQ(nvram_commit(), 0);
  ASSERT_EQ(stat((commit_ + "/store").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // continued in place
  const std::string second = slurp(commit_ + "/store");
  EXPECT_EQ(second.compare(0, first.size(), first), 0);
  EXPECT_LT(second.size() - first.size(), 200u);  // the three changes since, no more
  // Folded live (a new snapshot): the copy is replaced whole.
  nvram_set("pad", std::string(20000, 'p').c_str());
  ASSERT_EQ(nvram_commit(), 0);
  ASSERT_EQ(stat((commit_ + "/store").c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);
  nvram_set("b", "2");
  ASSERT_EQ(nvram_commit(), 0);
  reboot();
  EXPECT_STREQ(nvram_safe_get("a"), "3");
  EXPECT_STREQ(nvram_safe_get("b"), "2");
  EXPECT_EQ(nvram_safe_get("pad")[19999], 'p');
  // The boot took the copy as it is: the next commit appends again.
  ASSERT_EQ(stat((commit_ + "/store").c_str(), &before), 0);
  nvram_set("b", "3");
  ASSERT_EQ(nvram_commit(), 0);
  ASSERT_EQ(stat((commit_ + "/store").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  reboot();
  EXPECT_STREQ(nvram_safe_get("b"), "3");
}

// Without a usable live directory the committed copy is still read; changes
// are refused rather than lost silently.
TEST_F(NvramStore, NoLiveDirectoryReadsTheCommittedCopy) {
  nvram_set("a", "committed");
  ASSERT_EQ(nvram_commit(), 0);
  std::string blocker = root_ + "/not_a_dir";
  spit(blocker, "x");
  nvram_use_dirs_for_tests((blocker + "/live").c_str(), commit_.c_str());
  EXPECT_STREQ(nvram_safe_get("a"), "committed");
  EXPECT_EQ(nvram_set("b", "1"), -1);
  EXPECT_EQ(nvram_commit(), -1);
  EXPECT_NE(nvram_states("a"), 0);
  EXPECT_STREQ(nvram_safe_get("a"), "committed");
}

TEST_F(NvramStore, NoCommittedCopyMeansEmpty) {
  EXPECT_EQ(nvram_count(), 0u);
  EXPECT_EQ(nvram_size(), 1u);
}

TEST_F(NvramStore, OpenedUpStoreIsClosedAgain) {
  nvram_set("secret", "x");
  ASSERT_EQ(chmod((live_ + "/store").c_str(), 0644), 0);
  fresh_process();
  EXPECT_STREQ(nvram_safe_get("secret"), "x");  // kept, not thrown away
  EXPECT_EQ(mode_of(live_ + "/store"), 0600u);
}

TEST_F(NvramStore, FilesAreOwnerOnly) {
  umask(0);
  nvram_set("http_passwd", "secret");
  nvram_states("http_passwd");
  ASSERT_EQ(nvram_commit(), 0);
  umask(022);
  for (const std::string &f : {live_ + "/store", live_ + "/shared", live_ + "/states",
                               commit_ + "/store"})
    EXPECT_EQ(mode_of(f), 0600u) << f;
  EXPECT_EQ(mode_of(live_), 0700u);
  EXPECT_EQ(mode_of(commit_), 0700u);
}

// A damaged live store: logged, then the committed copy stands in.
TEST_F(NvramStore, DamagedLiveStoreFallsBackToCommittedCopy) {
  nvram_set("a", "committed");
  ASSERT_EQ(nvram_commit(), 0);
  nvram_set("a", "live");
  nvram_set("b", "more");
  nvram_set("pad", std::string(20000, 'p').c_str());  // the changes are folded in
  const std::string good = slurp(live_ + "/store");
  ASSERT_FALSE(good.empty());
  std::string lost_end = good;
  lost_end.back() = 'x';  // the last entry runs into nothing
  const std::vector<std::pair<const char *, std::string>> damages = {
      {"empty", ""},
      {"truncated", good.substr(0, good.size() - 4)},
      {"header only", good.substr(0, good.find('\n') + 1)},
      {"garbage", std::string("\x89PNG\r\n\x1a\n garbage garbage", 24)},
      {"unended entry", lost_end},
      {"no header", "a=x\0b=y\0"},
  };
  for (auto &d : damages) {
    spit(live_ + "/store", d.second);
    fresh_process();
    EXPECT_STREQ(nvram_safe_get("a"), "committed") << d.first;
    EXPECT_FALSE(nvram_exists("b")) << d.first;
    // Repaired for everyone: the file parses again.
    nvram_internal::Parsed p;
    const char *why = "";
    EXPECT_TRUE(nvram_internal::parse(slurp(live_ + "/store"), &p, &why)) << d.first;
  }
}

// A change is appended to the live store; a writer killed while appending
// leaves a torn change at the end.  It is no damage: that change alone is
// not there, and the next one takes its place.
TEST_F(NvramStore, TornChangeAtTheEndIsLeftOut) {
  nvram_set("a", "1");
  nvram_set("b", "2");
  const std::string before = slurp(live_ + "/store");
  nvram_set("a", "3");
  const std::string after = slurp(live_ + "/store");
  ASSERT_GT(after.size(), before.size());  // appended, not rewritten
  ASSERT_EQ(after.compare(0, before.size(), before), 0);
  for (size_t cut = before.size() + 1; cut < after.size(); cut += 3) {
    spit(live_ + "/store", after.substr(0, cut));
    fresh_process();
    EXPECT_STREQ(nvram_safe_get("a"), "1") << cut;
    EXPECT_STREQ(nvram_safe_get("b"), "2") << cut;
  }
  spit(live_ + "/store", after + "c=extra");  // nothing that is a change
  fresh_process();
  EXPECT_STREQ(nvram_safe_get("a"), "3");
  EXPECT_FALSE(nvram_exists("c"));
  spit(live_ + "/store", after.substr(0, after.size() - 5));
  fresh_process();
  ASSERT_EQ(nvram_set("c", "4"), 0);  // cuts the torn change off
  fresh_process();
  EXPECT_STREQ(nvram_safe_get("a"), "1");
  EXPECT_STREQ(nvram_safe_get("c"), "4");
  EXPECT_EQ(slurp(live_ + "/store").compare(0, before.size(), before), 0);
}

// A process that reads a lot keeps its own copy: the live file cut short in
// place under it (outside the store's own writers) must not bring it down.
TEST_F(NvramStore, BusyReaderSurvivesTheFileCutUnderIt) {
  nvram_set("a", "1");
  nvram_set("pad", std::string(50000, 'p').c_str());
  fresh_process();
  for (int i = 0; i < 20; i++) nvram_safe_get("a");
  ASSERT_EQ(truncate((live_ + "/store").c_str(), 10), 0);
  EXPECT_STREQ(nvram_safe_get("pad") + 49990, "pppppppppp");
  EXPECT_STREQ(nvram_safe_get("a"), "1");
}

TEST_F(NvramStore, DamagedCommittedCopyMeansEmpty) {
  nvram_set("a", "1");
  nvram_set("pad", std::string(20000, 'p').c_str());  // the changes are folded in
  ASSERT_EQ(nvram_commit(), 0);
  std::string committed = slurp(commit_ + "/store");
  ASSERT_EQ(committed.find('J'), std::string::npos);  // a snapshot alone
  std::string flipped = committed;
  flipped[flipped.size() - 5] ^= 1;  // a value changed: only the checksum tells
  for (const std::string &bad : {committed.substr(0, committed.size() / 2), std::string("junk"),
                                 flipped}) {
    spit(commit_ + "/store", bad);
    reboot();
    EXPECT_EQ(nvram_count(), 0u);
    EXPECT_EQ(nvram_set("after", "ok"), 0);  // still works
    EXPECT_STREQ(nvram_safe_get("after"), "ok");
  }
  // After the snapshot, what is not a whole change is a commit's torn
  // append, not damage.
  spit(commit_ + "/store", committed + "x");
  reboot();
  EXPECT_STREQ(nvram_safe_get("a"), "1");
}

// The header line of a store file with its entry count replaced; length,
// checksum and body stay right.
std::string with_count(const std::string &file, const std::string &count) {
  std::istringstream head(file.substr(0, file.find('\n')));
  std::string magic, generation, old_count, size, sum;
  head >> magic >> generation >> old_count >> size >> sum;
  return magic + " " + generation + " " + count + " " + size + " " + sum +
         file.substr(file.find('\n'));
}

// An entry count the file has no room for (2^60 with the right length) is
// damage a reader must see before it sizes anything by it.
TEST_F(NvramStore, ImpossibleEntryCountIsDamage) {
  nvram_set("a", "committed");
  ASSERT_EQ(nvram_commit(), 0);
  nvram_set("a", "live");
  spit(live_ + "/store", with_count(slurp(live_ + "/store"), "1152921504606846976"));
  fresh_process();
  for (int i = 0; i < 20; i++) ASSERT_STREQ(nvram_safe_get("a"), "committed");  // the index too
  EXPECT_EQ(nvram_count(), 1u);
}

// Damage that only the full check sees (a plausible wrong count, a changed
// byte under a right header) is never carried into a new live file or into
// the committed copy: the writer and the committer check first, and the
// committed copy stands in for the damaged store.
struct Damage {
  const char *name;
  std::string (*damage)(const std::string &file);
  bool write_first;  // a set before the commit
};
class NvramDamage : public NvramStore, public ::testing::WithParamInterface<Damage> {};

std::string count_one_too_many(const std::string &f) { return with_count(f, "3"); }
std::string changed_value_byte(const std::string &f) {
  std::string d = f;
  d[d.rfind("live")] = 'L';
  return d;
}

TEST_P(NvramDamage, IsNeverCommitted) {
  const Damage &d = GetParam();
  nvram_set("a", "committed");
  nvram_set("b", "2");
  ASSERT_EQ(nvram_commit(), 0);
  nvram_set("a", "live");
  spit(live_ + "/store", d.damage(slurp(live_ + "/store")));
  fresh_process();
  if (d.write_first) {
    EXPECT_EQ(nvram_set("c", "new"), 0);
  }
  nvram_commit();
  nvram_internal::Parsed p;
  const char *why = "";
  EXPECT_TRUE(nvram_internal::parse(slurp(commit_ + "/store"), &p, &why)) << why;
  reboot();
  EXPECT_STREQ(nvram_safe_get("a"), "committed");
  EXPECT_STREQ(nvram_safe_get("b"), "2");
  EXPECT_EQ(nvram_exists("c"), d.write_first);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, NvramDamage,
    ::testing::Values(Damage{"count one too many, commit", count_one_too_many, false},
                      Damage{"count one too many, a set then commit", count_one_too_many, true},
                      Damage{"changed value byte, commit", changed_value_byte, false},
                      Damage{"changed value byte, a set then commit", changed_value_byte, true}),
    CaseName());

// A byte of the snapshot changed in place under its right header, by other
// means than the store's writers (its size as it was): whether an append
// notices it or not, nothing built on it carries it.  A commit continues the
// committed copy with the changes alone, and a fold checks in full first and
// restores the committed copy.
TEST_F(NvramStore, SnapshotChangedInPlaceIsNeverCarried) {
  nvram_set("a", "committed");
  nvram_set("pad", std::string(20000, 'p').c_str());  // folded: "a" is in the snapshot
  ASSERT_EQ(nvram_commit(), 0);
  std::string file = slurp(live_ + "/store");
  size_t at = file.find("a=committed");
  ASSERT_NE(at, std::string::npos);
  file[at + 2] = 'C';
  spit(live_ + "/store", file);
  fresh_process();
  ASSERT_EQ(nvram_set("c", "new"), 0);
  ASSERT_EQ(nvram_commit(), 0);
  nvram_set("big", std::string(40000, 'b').c_str());  // a fold
  fresh_process();
  EXPECT_STREQ(nvram_safe_get("a"), "committed");
  EXPECT_STREQ(nvram_safe_get("c"), "new");
  reboot();
  EXPECT_STREQ(nvram_safe_get("a"), "committed");
  EXPECT_STREQ(nvram_safe_get("c"), "new");
}

// The key table beside the live store finds keys without a scan; one that
// is missing, of another snapshot, cut short or garbage changes no answer.
TEST_F(NvramStore, KeyTableChangesNoAnswer) {
  for (int i = 0; i < 300; i++) nvram_set(("k" + std::to_string(i)).c_str(), std::to_string(i).c_str());
  nvram_set("pad", std::string(20000, 'p').c_str());  // folded: the keys are in the snapshot
  const std::string old_table = slurp(live_ + "/keys");
  ASSERT_FALSE(old_table.empty());
  nvram_set("late", "x");
  nvram_set("pad", std::string(30000, 'q').c_str());  // another fold, another table
  const std::string table = slurp(live_ + "/keys");
  ASSERT_NE(table, old_table);
  auto answers = [&](const char *what) {
    fresh_process();
    for (int i = 0; i < 300; i += 7)
      EXPECT_STREQ(nvram_safe_get(("k" + std::to_string(i)).c_str()), std::to_string(i).c_str()) << what;
    EXPECT_STREQ(nvram_safe_get("late"), "x") << what;
    EXPECT_FALSE(nvram_exists("k300")) << what;
    EXPECT_FALSE(nvram_exists("pa")) << what;
  };
  answers("the table");
  const std::vector<std::pair<const char *, std::string>> tables = {
      {"of the snapshot before", old_table},
      {"cut short", table.substr(0, table.size() - 4)},
      {"garbage", std::string(table.size(), 'g')},
      {"empty", ""},
  };
  for (auto &t : tables) {
    spit(live_ + "/keys", t.second);
    answers(t.first);
  }
  unlink((live_ + "/keys").c_str());
  answers("none");
}

// A FIFO in place of a store file is no store and never stalls a call: the
// live store is restored, the committed copy counts as damaged, the change
// records start afresh.
TEST_F(NvramStore, FifoInPlaceOfAStoreFile) {
  nvram_set("a", "committed");
  ASSERT_EQ(nvram_commit(), 0);
  nvram_states("a");
  struct Case {
    const char *name;
    std::string path;
    std::function<bool()> call;
  };
  const std::vector<Case> cases = {
      {"live store", live_ + "/store", [] { return nvram_match("a", "committed"); }},
      {"change records", live_ + "/states", [] { return nvram_states("a") != 0; }},
      {"committed copy", commit_ + "/store", [] { return nvram_count() == 0; }},
  };
  for (const Case &c : cases) {
    if (c.path.rfind(commit_, 0) == 0) reboot();
    ASSERT_EQ(unlink(c.path.c_str()), 0) << c.name;
    ASSERT_EQ(mkfifo(c.path.c_str(), 0600), 0) << c.name;
    fresh_process();
    EXPECT_TRUE(in_child([&c] {
      alarm(20);  // a stalled open ends the child, and fails the case
      return c.call() && nvram_set("after", "1") == 0 && nvram_match("after", "1");
    })) << c.name;
  }
}

// A live directory someone else made before the store was first used (the
// name is in /tmp) is moved aside, never read, and ours is made in its place.
TEST_F(NvramStore, LiveDirectoryOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a directory of another user";
  nvram_set("lan_ipaddr", "192.168.1.1");
  ASSERT_EQ(nvram_commit(), 0);
  reboot();
  ASSERT_EQ(mkdir(live_.c_str(), 0777), 0);
  ASSERT_EQ(chmod(live_.c_str(), 0777), 0);
  const std::string planted("lan_ipaddr=6.6.6.6\0", 19);
  spit(live_ + "/store", nvram_internal::header(1, 1, planted) + planted);
  ASSERT_EQ(chown((live_ + "/store").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(live_.c_str(), 65534, 65534), 0);
  EXPECT_STREQ(nvram_safe_get("lan_ipaddr"), "192.168.1.1");
  EXPECT_EQ(nvram_set("lan_proto", "static"), 0);
  EXPECT_TRUE(in_child([] { return nvram_match("lan_proto", "static"); }));
  struct stat sb;
  ASSERT_EQ(lstat(live_.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_uid, geteuid());
  EXPECT_EQ(sb.st_mode & 07777, 0700u);
}

TEST_F(NvramStore, Matchers) {
  nvram_set("n", "12");
  nvram_set("neg", "-3");
  nvram_set("word", "abc");
  nvram_set("list", " eth0  wlan0\tvlan2 ");
  nvram_set("empty", "");
  EXPECT_EQ(nvram_geti("n"), 12);
  EXPECT_EQ(nvram_geti("neg"), -3);
  EXPECT_EQ(nvram_geti("word"), 0);
  EXPECT_EQ(nvram_geti("missing"), 0);
  EXPECT_TRUE(nvram_match("word", "abc"));
  EXPECT_FALSE(nvram_match("word", "ab"));
  EXPECT_TRUE(nvram_match("missing", ""));
  EXPECT_TRUE(nvram_matchi("n", 12));
  EXPECT_FALSE(nvram_matchi("missing", 0));
  EXPECT_TRUE(nvram_invmatch("word", "x"));
  EXPECT_FALSE(nvram_invmatch("word", "abc"));
  EXPECT_FALSE(nvram_invmatch("missing", "x"));  // unset never "differs"
  EXPECT_TRUE(nvram_invmatch("empty", "x"));
  EXPECT_TRUE(nvram_invmatchi("n", 13));
  EXPECT_FALSE(nvram_invmatchi("missing", 1));
  EXPECT_TRUE(nvhas("list", "wlan0"));
  EXPECT_TRUE(nvhas("list", "vlan2"));
  EXPECT_FALSE(nvhas("list", "wlan"));
  EXPECT_FALSE(nvhas("list", ""));
  EXPECT_FALSE(nvhas("missing", "x"));
}

TEST_F(NvramStore, DefaultsAreStoredLiveButNotCommitted) {
  ASSERT_EQ(nvram_commit(), 0);
  EXPECT_STREQ(nvram_default_get("d1", "dflt"), "dflt");
  EXPECT_EQ(nvram_default_geti("d2", 7), 7);
  EXPECT_TRUE(nvram_default_match("d3", "on", "on"));
  EXPECT_TRUE(nvram_default_matchi("d4", 0, 0));
  EXPECT_STREQ(nvram_default_nget("x", "d5_%s", "wl0"), "x");
  EXPECT_EQ(nvram_default_ngeti(3, "d6_%d", 1), 3);
  EXPECT_FALSE(nvram_default_nmatchi(1, 2, "d7_%d", 1));
  // Other processes read the same values now.
  EXPECT_TRUE(in_child([] {
    return nvram_match("d1", "dflt") && nvram_match("d2", "7") && nvram_match("d3", "on") &&
           nvram_match("d4", "0") && nvram_match("d5_wl0", "x") && nvram_match("d6_1", "3") &&
           nvram_match("d7_1", "2");
  }));
  // A set key keeps its value, even an empty one.
  nvram_set("d8", "");
  EXPECT_STREQ(nvram_default_get("d8", "dflt"), "");
  EXPECT_EQ(nvram_default_geti("d1", 5), 0);
  // Not committed by themselves.
  reboot();
  EXPECT_FALSE(nvram_exists("d1"));
}

TEST_F(NvramStore, FormattedKeys) {
  EXPECT_EQ(nvram_nset("v", "wl%d_%s", 0, "ssid"), 0);
  EXPECT_STREQ(nvram_nget("wl%d_%s", 0, "ssid"), "v");
  EXPECT_TRUE(nvram_nmatch("v", "wl%d_ssid", 0));
  EXPECT_EQ(nvram_nseti(42, "n_%d", 1), 0);
  EXPECT_EQ(nvram_ngeti("n_%d", 1), 42);
  EXPECT_STREQ(nvram_prefix_get("ssid", "wl0"), "v");
  std::string long_part(400, 'k');  // longer than any fixed buffer
  nvram_nset("long", "%s_x", long_part.c_str());
  EXPECT_STREQ(nvram_safe_get((long_part + "_x").c_str()), "long");
}

TEST_F(NvramStore, WholeStore) {
  nvram_set("a", "1");
  nvram_set("bb", "x=y");
  EXPECT_EQ(nvram_count(), 2u);
  EXPECT_EQ(nvram_size(), std::strlen("a=1") + 1 + std::strlen("bb=x=y") + 1 + 1);
  std::vector<char> buf(nvram_size());
  ASSERT_EQ(nvram_getall(buf.data(), buf.size()), 0);
  EXPECT_EQ(std::string(buf.data(), buf.size()), std::string("a=1\0bb=x=y\0\0", 12));
  EXPECT_EQ(nvram_getall(buf.data(), buf.size() - 1), -1);
  ASSERT_EQ(nvram_clear(), 0);
  EXPECT_EQ(nvram_count(), 0u);
  EXPECT_FALSE(nvram_exists("a"));
}

TEST_F(NvramStore, ValuesIntoFiles) {
  nvram_set("key_pem", "-----BEGIN-----\nsecret\n");
  std::string target = root_ + "/out.pem", other = root_ + "/victim";
  spit(other, "untouched");
  ASSERT_EQ(symlink(other.c_str(), target.c_str()), 0);
  ASSERT_EQ(write_nvram(target.c_str(), "key_pem"), 0);
  EXPECT_EQ(slurp(other), "untouched");  // the link was replaced, not followed
  EXPECT_EQ(slurp(target), "-----BEGIN-----\nsecret\n");
  EXPECT_EQ(mode_of(target), 0600u);
  ASSERT_EQ(writenvram("key_pem", (root_ + "/b").c_str()), 0);
  ASSERT_EQ(nvram2file("key_pem", (root_ + "/c").c_str()), 0);
  EXPECT_EQ(slurp(root_ + "/b"), slurp(target));
  EXPECT_EQ(slurp(root_ + "/c"), slurp(target));
  EXPECT_EQ(write_nvram((root_ + "/no/such/dir/f").c_str(), "key_pem"), -1);
  FILE *f = std::tmpfile();
  ASSERT_EQ(fwritenvram("key_pem", f), 0);
  EXPECT_EQ(std::ftell(f), 23);
  std::fclose(f);
}

TEST_F(NvramStore, ChangeRecordsOutliveTheProcess) {
  nvram_set("a", "1");
  nvram_set("b", "2");
  EXPECT_NE(nvram_states("a b"), 0);  // nothing recorded yet
  EXPECT_EQ(nvram_states("a b"), 0);
  EXPECT_EQ(nvram_states(" a\tb "), 0);  // the same list, other blanks
  EXPECT_TRUE(in_child([] { return nvram_states("a b") == 0; }));
  nvram_set("b", "3");
  EXPECT_TRUE(in_child([] { return nvram_states("a b") != 0; }));
  EXPECT_EQ(nvram_states("a b"), 0);
  // Values are kept apart: "1" "23" differs from "12" "3".
  nvram_set("a", "12");
  nvram_set("b", "3");
  EXPECT_NE(nvram_states("a b"), 0);
  nvram_set("a", "1");
  nvram_set("b", "23");
  EXPECT_NE(nvram_states("a b"), 0);
  nvram_delstates("a b");
  EXPECT_NE(nvram_states("a b"), 0);

  EXPECT_NE(nvram_state_change("a"), 0);
  EXPECT_EQ(nvram_state_change("a"), 0);
  nvram_unset("a");
  EXPECT_NE(nvram_state_change("a"), 0);
  // Records are not entries of the store.
  EXPECT_EQ(nvram_count(), 1u);
  fresh_process();
  EXPECT_EQ(nvram_state_change("a"), 0);
  // Damaged records count as none: a change, and a fresh record after it.
  spit(live_ + "/states", "garbage");
  EXPECT_NE(nvram_state_change("a"), 0);
  EXPECT_EQ(nvram_state_change("a"), 0);
  // Forgetting what was never recorded writes nothing.
  nvram_delstates("never recorded");
  EXPECT_EQ(slurp(live_ + "/states").find("never"), std::string::npos);
}

TEST_F(NvramStore, AsyncCommitPersists) {
  nvram_set("a", "async");
  ASSERT_EQ(nvram_async_commit(), 0);
  nvram_set("a", "later");  // must not tear the copy being written
  nvram_internal::Parsed p;
  const char *why = "";
  bool done = false;
  for (int i = 0; i < 500 && !done; i++) {
    std::string file = slurp(commit_ + "/store");
    done = nvram_internal::parse(file, &p, &why);
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(done);
  reboot();
  EXPECT_TRUE(nvram_match("a", "async") || nvram_match("a", "later"));
}

// Store files are the same bytes on every CPU: written on this machine, the
// headers below must come out alike under big-endian MIPS, 32-bit ARM
// (unsigned char) and the rest, and the files parse there in full.  Bytes
// above 127 and a body past the checksum's 32-byte lanes included.
TEST(NvramFileFormat, SameOnEveryCpu) {
  static const char kBody[] =
      "lan_ipaddr=192.168.1.1\0wan_proto=dhcp\0http_passwd=\xc3\xa9t\xe9 \x01\0";
  const std::string body(kBody, sizeof kBody - 1);
  std::string long_body = body;
  for (int i = 0; i < 3; i++) long_body += long_body;
  const struct {
    uint32_t generation;
    size_t count;
    std::string body;
    const char *header;
  } cases[] = {
      {7, 3, body, "NVRAM1 7 3 57 8f8eaf9fb749a930\n"},
      {4294967295u, 24, long_body, "NVRAM1 4294967295 24 456 be57900b972a9476\n"},
      {0, 0, "", nullptr},
  };
  for (const auto &c : cases) {
    std::string head = nvram_internal::header(c.generation, c.count, c.body);
    if (c.header) {
      EXPECT_EQ(head, c.header);
    }
    nvram_internal::Parsed p;
    const char *why = "";
    const std::string file = head + c.body;  // what p's views point into
    ASSERT_TRUE(nvram_internal::parse(file, &p, &why)) << head << why;
    EXPECT_EQ(p.generation, c.generation);
    EXPECT_EQ(p.count, c.count);
    EXPECT_EQ(p.body, c.body);
  }
}

TEST(NvramDefaults, TableAndLookup) {
  const nvram_tuple *t = load_defaults();
  auto rows = nvram_internal::parse_defaults(
      std::string_view(embedded_defaults_txt, embedded_defaults_txt_size));
  size_t n = 0;
  for (; t[n].name; n++) {
    ASSERT_LT(n, rows.size());
    EXPECT_EQ(rows[n].first, t[n].name);
    EXPECT_EQ(rows[n].second, t[n].value);
  }
  EXPECT_EQ(n, rows.size());
  ASSERT_GT(n, 0u);
  EXPECT_EQ(t[n].value, nullptr);
  EXPECT_STREQ(nvram_factory_default(t[n - 1].name), t[n - 1].value);
  EXPECT_NE(nvram_factory_default("lan_ipaddr"), nullptr);
  EXPECT_EQ(nvram_factory_default("no_such_default"), nullptr);
  free_defaults();
}

TEST(NvramDefaults, FileFormat) {
  auto rows = nvram_internal::parse_defaults(
      "# comment\n\nplain=1\nesc=a\\nb\\\\n\\t\nempty=\neq=x=y\nnoequals\n=novalue\ncrlf=v\r\nlast=z");
  std::vector<std::pair<std::string, std::string>> want = {
      {"plain", "1"}, {"esc", "a\nb\\n\\t"}, {"empty", ""}, {"eq", "x=y"}, {"crlf", "v"},
      {"last", "z"}};
  EXPECT_EQ(rows, want);
}

TEST(NvramConfigPath, SystemFileUnlessOverride) {
  char buf[64];
  EXPECT_STREQ(getdefaultconfig("dnsmasq", buf, sizeof buf, "no-such-file-here.conf"),
               "/tmp/no-such-file-here.conf");
  EXPECT_STREQ(getdefaultconfig("x", buf, sizeof buf, "../etc/passwd"), "");
  char tiny[8];
  EXPECT_STREQ(getdefaultconfig("x", tiny, sizeof tiny, "dnsmasq.conf"), "");
}

// Needs /jffs/etc, so it runs only inside the sandbox
// (tests/system/nvram_config_path.sh).
TEST(NvramConfigPath, UserOverrideWins) {
  REQUIRE_SANDBOX();
  ASSERT_EQ(std::system("mkdir -p /jffs/etc && echo user > /jffs/etc/nvtest.conf"), 0);
  char buf[64];
  EXPECT_STREQ(getdefaultconfig("dnsmasq", buf, sizeof buf, "nvtest.conf"), "/jffs/etc/nvtest.conf");
  EXPECT_EQ(buf, getdefaultconfig("dnsmasq", buf, sizeof buf, "nvtest.conf"));
  // Only a regular file counts: a directory of that name is no override.
  ASSERT_EQ(std::system("rm -f /jffs/etc/nvtest.conf && mkdir /jffs/etc/nvtest.conf"), 0);
  EXPECT_STREQ(getdefaultconfig("dnsmasq", buf, sizeof buf, "nvtest.conf"), "/tmp/nvtest.conf");
}

}  // namespace
