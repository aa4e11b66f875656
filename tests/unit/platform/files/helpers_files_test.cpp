// Files, the walk over kernel settings, and LEDs, on fixture trees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "framework/platform/process/shutils_detail.h"
#include "framework/platform/shutils.h"
#include "tests/unit/support/temp_dir.h"

namespace {

// The file, sysctl, LED and GPIO helpers run against small trees built in a temporary directory,
// so no real kernel setting or pin is touched. Each test lays out its files with file(), calls a
// helper with a path or root inside that tree, and reads the result back through slurp. The sysctl
// test works through a callback instead: record appends to the global seen, which has to be
// cleared before each walk.
std::string slurp(const std::string &path) { return file_to_string(path.c_str()); }

using HelpersFiles = TempDirTest;

TEST_F(HelpersFiles, WriteprocRewritesExistingFilesOnly) {
  file("setting", "1000\n");
  std::string setting = path("setting");
  EXPECT_EQ(writeproc(setting.c_str(), "1"), 0);
  EXPECT_EQ(slurp(setting), "1");  // no tail of the old value
  EXPECT_EQ(writeint(setting.c_str(), -42), 0);
  EXPECT_EQ(slurp(setting), "-42");
  EXPECT_EQ(writevaproc("7", "%s/%s", root_.c_str(), "setting"), 0);
  EXPECT_EQ(slurp(setting), "7");
  std::string missing = path("missing");
  EXPECT_EQ(writeproc(missing.c_str(), "1"), -1);
  EXPECT_FALSE(f_exists(missing.c_str()));  // never created
  // A directory exists but cannot be opened for writing, so it fails like a missing file.
  EXPECT_EQ(writeproc(root_.c_str(), "1"), -1);
  EXPECT_EQ(writeproc(nullptr, "1"), -1);
  EXPECT_EQ(file_to_string(missing.c_str()), "");
}

TEST_F(HelpersFiles, SettingNamesStayBelowTheirRoot) {
  // Each is refused before anything is opened.
  const char *refused[] = {"", "..", "net..ipv4", "../../tmp/x", "net/../../etc/passwd",
                           "net/./ipv4", "/net/ipv4", "net/ipv4/", ".net"};
  // Both roots get the same names, as both functions must reject empty components, dot components
  // and leading or trailing slashes.
  for (const char *name : refused) {
    EXPECT_EQ(writeprocsys(name, "1"), -1) << name;
    EXPECT_EQ(writeprocsysnet(name, "1"), -1) << name;
  }
  EXPECT_EQ(writeprocsys(nullptr, "1"), -1);
}

TEST_F(HelpersFiles, BufToFileWritesWholeFileAndReplacesLinks) {
  std::string out = path("out");
  ASSERT_EQ(buf_to_file(out.c_str(), "first\n"), 0);
  ASSERT_EQ(buf_to_file(out.c_str(), "2"), 0);
  EXPECT_EQ(slurp(out), "2");
  EXPECT_TRUE(f_exists(out.c_str()));
  std::string victim = path("victim");
  file("victim", "keep");
  ASSERT_EQ(symlink(victim.c_str(), path("link").c_str()), 0);
  // The link itself is replaced by the new file. Writing through it would have changed victim,
  // which must still read "keep".
  ASSERT_EQ(buf_to_file(path("link").c_str(), "new"), 0);
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_EQ(buf_to_file(path("no/such/dir").c_str(), "x"), -1);
}

// One call of the walk's callback, stored so that a whole walk can be compared with a list in a
// single check.
struct Seen {
  std::string directory, key, name;
  int cleanup;
  bool operator==(const Seen &o) const {
    return directory == o.directory && key == o.key && name == o.name && cleanup == o.cleanup;
  }
};
// Lets a failed comparison print the fields instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Seen &s) {
  return out << "{" << s.directory << ", " << s.key << ", " << s.name << ", " << s.cleanup << "}";
}
std::vector<Seen> seen;
// The walk passes a null pointer as the fourth argument, so the results have to go into the
// global.
void record(const char *directory, const char *key, const char *name, void *ignored,
            int cleanup) {
  EXPECT_EQ(ignored, nullptr);
  seen.push_back({directory, key, name, cleanup});
}

using HelpersSysctl = TempDirTest;

TEST_F(HelpersSysctl, WalkVisitsReadWriteSettingsInNameOrder) {
  file("net/ipv4/ip_forward", "0\n");
  file("net/ipv4/conf/eth0.1/rp_filter", "1\n");
  file("net/ipv4/route/flush", "", 0200);    // write-only trigger
  file("kernel/osrelease", "6.1\n", 0444);   // read-only
  file("kernel/hostname", "router\n");
  file("fs/binfmt_misc/status", "enabled\n");
  file("vm/swappiness", "60\n");
  seen.clear();
  // The 1 is handed on to each callback as cleanup. The root ends in a slash here, yet the
  // directories reported must not contain a double one.
  shutils_detail::sysctl_walk(root_ + "/", 1, record);
  const std::string r = root_;
  // The write-only, the read-only and the binfmt_misc entries are absent. Within net/ipv4, conf
  // sorts before ip_forward, so its content comes first.
  std::vector<Seen> expected = {
      {r + "/kernel", "kernel.hostname", "hostname", 1},
      {r + "/net/ipv4/conf/eth0.1", "net.ipv4.conf.eth0.1.rp_filter", "rp_filter", 1},
      {r + "/net/ipv4", "net.ipv4.ip_forward", "ip_forward", 1},
      {r + "/vm", "vm.swappiness", "swappiness", 1},
  };
  EXPECT_EQ(seen, expected);
  // Directory and name together must lead back to the file. The key alone cannot, because the dot
  // in eth0.1 looks like a separator.
  for (const Seen &s : seen) EXPECT_TRUE(f_exists((s.directory + "/" + s.name).c_str()));
  seen.clear();
  shutils_detail::sysctl_walk(path("missing"), 0, record);
  EXPECT_TRUE(seen.empty());
}

using HelpersLed = TempDirTest;

TEST_F(HelpersLed, NumbersFindTheirFunctionAndActionsWriteTheFiles) {
  // The function is the last part of the name, whether two or three parts are given.
  const char *boards[] = {"board:green:power", "green:wan", "board:amber:WLAN0", "board:blue:usb"};
  for (const char *led : boards) {
    file(std::string(led) + "/brightness", "0\n");
    file(std::string(led) + "/max_brightness", "255\n");
    file(std::string(led) + "/trigger", "[none] timer\n");
  }
  using shutils_detail::led_path;
  EXPECT_EQ(led_path(root_, 0), path("board:green:power"));
  EXPECT_EQ(led_path(root_, 4), path("green:wan"));
  EXPECT_EQ(led_path(root_, 11), path("board:amber:WLAN0"));  // case ignored
  EXPECT_EQ(led_path(root_, 12), "");                   // the board has none
  EXPECT_EQ(led_path(root_, 99), "");
  EXPECT_EQ(led_path(path("missing"), 0), "");

  std::string wan = path("green:wan");
  using shutils_detail::led_apply;
  ASSERT_EQ(led_apply(wan, 0), 0);  // on
  // The value comes from this LED's max_brightness file, 255 here, and the trigger goes to "none"
  // so that no timer keeps driving the LED.
  EXPECT_EQ(slurp(wan + "/brightness"), "255");
  EXPECT_EQ(slurp(wan + "/trigger"), "none");
  ASSERT_EQ(led_apply(wan, 1), 0);  // off
  EXPECT_EQ(slurp(wan + "/brightness"), "0");
  ASSERT_EQ(led_apply(wan, 2), 0);  // blink
  EXPECT_EQ(slurp(wan + "/trigger"), "timer");
  EXPECT_EQ(led_apply(wan, 7), -1);
}

using HelpersGpio = TempDirTest;

TEST_F(HelpersGpio, ReadsAndDrivesExportedPins) {
  file("export", "");
  file("gpio5/value", "1\n");
  file("gpio5/direction", "in\n");
  file("gpio6/value", "0\n");
  file("gpio6/direction", "in\n");
  using shutils_detail::gpio_get;
  using shutils_detail::gpio_set;
  EXPECT_EQ(gpio_get(root_, 5), 1);
  EXPECT_EQ(gpio_get(root_, 6), 0);
  EXPECT_EQ(gpio_set(root_, 5, 0), 0);
  // Writing "low" or "high" to direction makes the pin an output and sets its level in one step,
  // with no moment at the wrong level.
  EXPECT_EQ(slurp(path("gpio5/direction")), "low");
  EXPECT_EQ(gpio_set(root_, 6, 1), 0);
  EXPECT_EQ(slurp(path("gpio6/direction")), "high");
  // A pin the board lacks: asked for through export, then reported missing.
  EXPECT_EQ(gpio_get(root_, 9), -1);
  // In this tree export is an ordinary file, so the request stays readable in it and no gpio9
  // directory appears.
  EXPECT_EQ(slurp(path("export")), "9");
  EXPECT_EQ(gpio_set(root_, 9, 1), -1);
  EXPECT_EQ(gpio_get(root_, -1), -1);
  EXPECT_EQ(gpio_get(path("missing"), 5), -1);
}

}  // namespace
