// The file writer: modes under any umask, links never followed, no
// temporary files left behind.  Everything happens in a private directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/platform/files/safefile.h"
#include "tests/unit/support/temp_dir.h"

namespace {

class SafeFile : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    old_umask_ = umask(022);
  }
  void TearDown() override {
    umask(old_umask_);
    TempDirTest::TearDown();
  }
  static std::string read(const std::string &p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static mode_t mode_of(const std::string &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? st.st_mode : 0;
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    DIR *d = opendir(root_.c_str());
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.')) out.emplace_back(e->d_name);
    closedir(d);
    return out;
  }
  mode_t old_umask_ = 0;
};

TEST_F(SafeFile, WriteSetsExactModeUnderAnyUmask) {
  struct Case {
    mode_t umask_value;
    mode_t mode;
  } cases[] = {{022, 0600}, {077, 0644}, {077, 0755}, {0, 0600}, {022, 0640}};
  int i = 0;
  for (const Case &c : cases) {
    umask(c.umask_value);
    std::string p = path("f" + std::to_string(i++));
    ASSERT_EQ(write_file_atomic(p.c_str(), "x\n", c.mode), 0);
    EXPECT_EQ(mode_of(p) & 07777, c.mode) << "umask " << std::oct << c.umask_value;
    // Rewriting an existing file gives it the mode asked for, too.
    ASSERT_EQ(write_file_atomic(p.c_str(), "y\n", 0600), 0);
    EXPECT_EQ(mode_of(p) & 07777, 0600u);
    EXPECT_EQ(read(p), "y\n");
  }
}

TEST_F(SafeFile, WriteReplacesPlantedLinkAndLeavesTargetAlone) {
  std::string target = path("target"), link = path("resolv.conf");
  { std::ofstream(target) << "original"; }
  chmod(target.c_str(), 0644);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(write_file_atomic(link.c_str(), "nameserver 127.0.0.1\n", 0600), 0);
  EXPECT_TRUE(S_ISREG(mode_of(link)));
  EXPECT_EQ(read(link), "nameserver 127.0.0.1\n");
  EXPECT_EQ(read(target), "original");
  EXPECT_EQ(mode_of(target) & 07777, 0644u);
  EXPECT_EQ(entries().size(), 2u) << "temporary file left behind";
}

TEST_F(SafeFile, WriteFailureLeavesOldFileAndNoTemporary) {
  std::string p = path("file");
  ASSERT_EQ(write_file_atomic(p.c_str(), "old", 0644), 0);
  // A directory in the way: the rename fails, nothing else changes.
  std::string d = path("dir");
  ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  EXPECT_EQ(write_file_atomic(d.c_str(), "new", 0644), -1);
  EXPECT_EQ(write_file_atomic(path("missing/file").c_str(), "new", 0644), -1);
  EXPECT_EQ(write_file_atomic("", "new", 0644), -1);
  EXPECT_EQ(read(p), "old");
  EXPECT_EQ(entries().size(), 2u);
}

// A write that fails half-way (here: the file size limit, as a full disk
// would) keeps the old file and leaves no temporary file.
TEST_F(SafeFile, WriteFailingHalfWayKeepsOldFile) {
  std::string p = path("conf");
  ASSERT_EQ(write_file_atomic(p.c_str(), "old\n", 0644), 0);
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int r = write_file_atomic(p.c_str(), std::string(4096, 'n'), 0644);
  int a = append_file(p.c_str(), std::string(4096, 'a'), 0644);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(read(p).substr(0, 4), "old\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"conf"});
}

TEST_F(SafeFile, WriteEmptyAndLargeText) {
  std::string p = path("f");
  ASSERT_EQ(write_file_atomic(p.c_str(), "", 0644), 0);
  EXPECT_EQ(read(p), "");
  std::string big(1 << 20, 'z');
  big[12345] = '\0';  // any byte is data
  ASSERT_EQ(write_file_atomic(p.c_str(), big, 0644), 0);
  EXPECT_EQ(read(p), big);
}

TEST_F(SafeFile, AppendCreatesWithModeAndRefusesLinks) {
  umask(077);
  std::string p = path("log");
  ASSERT_EQ(append_file(p.c_str(), "a\n", 0644), 0);
  ASSERT_EQ(append_file(p.c_str(), "b\n", 0600), 0);
  EXPECT_EQ(read(p), "a\nb\n");
  EXPECT_EQ(mode_of(p) & 07777, 0644u) << "an existing file keeps its mode";

  std::string target = path("target"), link = path("link");
  { std::ofstream(target) << "keep"; }
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(append_file(link.c_str(), "evil", 0644), -1);
  EXPECT_EQ(read(target), "keep");
  std::string dangling = path("dangling");
  ASSERT_EQ(symlink(path("nowhere").c_str(), dangling.c_str()), 0);
  EXPECT_EQ(append_file(dangling.c_str(), "evil", 0644), -1);
  EXPECT_NE(access(path("nowhere").c_str(), F_OK), 0) << "a link must not create its target";
}

TEST_F(SafeFile, MkdirCreatesParentsWithModeAndRefusesFinalLink) {
  umask(077);
  std::string deep = path("a/b/c");
  ASSERT_EQ(mkdir_p(deep.c_str(), 0755), 0);
  EXPECT_TRUE(S_ISDIR(mode_of(deep)));
  EXPECT_EQ(mode_of(deep) & 07777, 0755u);
  EXPECT_EQ(mode_of(path("a")) & 07777, 0755u);
  EXPECT_EQ(mkdir_p((deep + "/").c_str(), 0755), 0) << "existing directory is fine";

  // A link to a directory as a parent is followed (images link /var to
  // /tmp/var); as the final component it is refused.
  std::string real = path("real"), link = path("var");
  ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  EXPECT_EQ(mkdir_p((link + "/run").c_str(), 0700), 0);
  EXPECT_TRUE(S_ISDIR(mode_of(real + "/run")));
  EXPECT_EQ(mkdir_p(link.c_str(), 0755), -1);

  std::string file = path("file");
  { std::ofstream(file) << "x"; }
  EXPECT_EQ(mkdir_p(file.c_str(), 0755), -1);
  EXPECT_EQ(mkdir_p((file + "/sub").c_str(), 0755), -1);
}

TEST_F(SafeFile, SymlinkForceReplacesAtomically) {
  std::string p = path("hosts");
  ASSERT_EQ(symlink_force("/tmp/hosts", p.c_str()), 0);
  char buf[256] = {};
  ASSERT_GT(readlink(p.c_str(), buf, sizeof buf - 1), 0);
  EXPECT_STREQ(buf, "/tmp/hosts");

  // Over a link, a regular file and an empty directory.
  ASSERT_EQ(symlink_force("/tmp/other", p.c_str()), 0);
  std::string file = path("file"), dir = path("dir");
  { std::ofstream(file) << "x"; }
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(symlink_force("/tmp/x", file.c_str()), 0);
  ASSERT_EQ(symlink_force("/tmp/y", dir.c_str()), 0);
  for (const std::string &q : {p, file, dir}) EXPECT_TRUE(S_ISLNK(mode_of(q))) << q;
  std::memset(buf, 0, sizeof buf);
  ASSERT_GT(readlink(p.c_str(), buf, sizeof buf - 1), 0);
  EXPECT_STREQ(buf, "/tmp/other");
  // Same target again: nothing to do.
  EXPECT_EQ(symlink_force("/tmp/other", p.c_str()), 0);

  // A directory with content stays.
  std::string full = path("full");
  ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
  { std::ofstream(full + "/keep") << "x"; }
  EXPECT_EQ(symlink_force("/tmp/z", full.c_str()), -1);
  EXPECT_TRUE(S_ISDIR(mode_of(full)));
  EXPECT_EQ(entries().size(), 4u) << "temporary link left behind";
}

// Names a process could predict (its pid and a counter) are all taken: the
// link is still made, under a name nobody could plant ahead of it.
TEST_F(SafeFile, SymlinkForceBeatsDecoys) {
  std::string p = path("hosts");
  for (int i = 0; i < 300; i++) {
    std::string decoy = p + ".lnk." + std::to_string(getpid()) + "." + std::to_string(i);
    ASSERT_EQ(symlink("/tmp/attacker", decoy.c_str()), 0);
  }
  ASSERT_EQ(symlink_force("/tmp/hosts", p.c_str()), 0);
  char buf[256] = {};
  ASSERT_GT(readlink(p.c_str(), buf, sizeof buf - 1), 0);
  EXPECT_STREQ(buf, "/tmp/hosts");
  EXPECT_EQ(entries().size(), 301u) << "temporary link left behind";
}

}  // namespace

namespace {

// A same-bytes rewrite leaves the file (and its inode) alone; anything that
// is not exactly our file with those bytes and that mode is replaced.
TEST_F(SafeFile, WriteIfChangedKeepsOnlyOurOwnIdenticalFile) {
  auto inode = [](const std::string &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  std::string p = path("resolv.dnsmasq");
  ASSERT_EQ(write_file_if_changed(p.c_str(), "nameserver 1.1.1.1\n"), 0);
  ino_t first = inode(p);
  EXPECT_EQ(write_file_if_changed(p.c_str(), "nameserver 1.1.1.1\n"), 1);
  EXPECT_EQ(inode(p), first);
  EXPECT_EQ(write_file_if_changed(p.c_str(), "nameserver 9.9.9.9\n"), 0);
  EXPECT_EQ(read(p), "nameserver 9.9.9.9\n");

  // Same bytes, but writable by others (a file someone else may rewrite):
  // replaced by a file of ours.
  chmod(p.c_str(), 0666);
  EXPECT_EQ(write_file_if_changed(p.c_str(), "nameserver 9.9.9.9\n"), 0);
  EXPECT_EQ(mode_of(p) & 07777, 0644u);

  // Same bytes behind a link: replaced, the target untouched.
  std::string target = path("elsewhere"), link = path("link");
  { std::ofstream(target) << "x\n"; }
  chmod(target.c_str(), 0644);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(write_file_if_changed(link.c_str(), "x\n"), 0);
  EXPECT_TRUE(S_ISREG(mode_of(link)));
  EXPECT_EQ(read(target), "x\n");

  // A FIFO in the way is replaced, never read (the read would hang).
  std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(write_file_if_changed(fifo.c_str(), "y\n"), 0);
  EXPECT_TRUE(S_ISREG(mode_of(fifo)));
}

}  // namespace
