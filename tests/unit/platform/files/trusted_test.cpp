// Files in shared directories: only our own regular files are trusted;
// links, FIFOs, files of other users and files others can write are moved
// aside (never followed, never read, never blocked on).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/platform/files/trusted.h"
#include "tests/unit/support/temp_dir.h"

namespace {

class Trusted : public TempDirTest {
 protected:
  // How many copies of name were moved aside.
  int count_aside(const std::string &name) const {
    int n = 0;
    // A plain prefix test: rfind with start 0 can only match at the beginning of the name. The
    // iterator does not descend into subdirectories, so only entries directly in root_ are
    // counted.
    for (const auto &e : std::filesystem::directory_iterator(root_))
      if (e.path().filename().string().rfind(name + ".untrusted.", 0) == 0) n++;
    return n;
  }
};

TEST_F(Trusted, OnlyOurOwnRegularFilesAreRead) {
  file("ours", "hello\n", 0644);
  std::string text;
  EXPECT_TRUE(read_trusted(path("ours").c_str(), &text));
  EXPECT_EQ(text, "hello\n");
  EXPECT_FALSE(read_trusted(path("missing").c_str(), &text));
  EXPECT_EQ(errno, ENOENT);

  struct Case {
    const char *name;
    void (*plant)(const std::string &path, const std::string &target);
  } cases[] = {
      {"link", [](const std::string &p, const std::string &t) { ASSERT_EQ(symlink(t.c_str(), p.c_str()), 0); }},
      {"fifo", [](const std::string &p, const std::string &) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"writable", [](const std::string &p, const std::string &) {
         ASSERT_EQ(buf_to_file(p.c_str(), "x"), 0);
         ASSERT_EQ(chmod(p.c_str(), 0666), 0);
       }},
      {"group", [](const std::string &p, const std::string &) {
         ASSERT_EQ(buf_to_file(p.c_str(), "x"), 0);
         // chmod ignores the umask, so the file surely carries the group write bit; that bit alone
         // must be enough for a refusal.
         ASSERT_EQ(chmod(p.c_str(), 0664), 0);
       }},
      {"dir", [](const std::string &p, const std::string &) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }},
  };
  for (const Case &c : cases) {
    std::string p = path(c.name);
    // The target is the file that was read successfully above, so a refused link is refused for
    // being a link and not for what it points to.
    c.plant(p, path("ours"));
    EXPECT_FALSE(read_trusted(p.c_str(), &text)) << c.name;
    EXPECT_EQ(errno, EPERM) << c.name;
    // symlink_status looks at the entry itself, so a link left behind is noticed whatever its
    // target.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(p))) << c.name << " left in place";
    EXPECT_EQ(count_aside(c.name), 1) << c.name;
  }
  EXPECT_EQ(text, "hello\n");  // untouched by the failures
}

TEST_F(Trusted, FileOfAnotherUserIsNotTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  file("theirs", "#!/bin/sh\ntouch /tmp/PWNED\n", 0755);
  ASSERT_EQ(chown(path("theirs").c_str(), 65534, 65534), 0);
  // Mode 0755 gives write permission to the owner alone, so the foreign owner is the only reason
  // left to refuse the file.
  EXPECT_FALSE(is_trusted_file(path("theirs").c_str()));
  EXPECT_EQ(count_aside("theirs"), 1);
}

TEST_F(Trusted, DirectoryIsMadeOursAgain) {
  std::string dir = path("state");
  // The link leads to a real directory: a check that followed it would find a directory and keep
  // the link.
  ASSERT_EQ(symlink(root_.c_str(), dir.c_str()), 0);
  ASSERT_EQ(ensure_trusted_dir(dir.c_str(), 0700), 0);
  struct stat st;
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // Second round, now with a real directory that anyone can write. Correcting its mode is not
  // enough: it has to be moved aside and made anew, which gives the count of 2 below, one for the
  // link and one for this directory.
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  ASSERT_EQ(ensure_trusted_dir(dir.c_str(), 0700), 0);
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(count_aside("state"), 2);
}

TEST_F(Trusted, UniqueNamesBeatDecoys) {
  // Every name a pid-and-counter scheme would pick next is taken.
  for (int i = 0; i < 300; i++) file("rules." + std::to_string(getpid()) + "." + std::to_string(i), "");
  std::string made;
  int fd = create_unique(root_.c_str(), "rules.", 0600, &made);
  ASSERT_GE(fd, 0);
  close(fd);
  struct stat st;
  ASSERT_EQ(lstat(made.c_str(), &st), 0);
  // The mode must be exactly the one asked for, with nothing added or removed.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(made.rfind(path("rules."), 0), 0u);
}

}  // namespace
