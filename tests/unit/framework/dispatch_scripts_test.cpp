// Text rules of the user-script hooks, and the small store helpers of the
// framework, against a private store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/daemon_control.h"
#include "framework/platform/store/nvram.h"
#include "framework/sysctl_services.h"
#include "framework/user_scripts.h"
#include "tests/unit/support/temp_store.h"

namespace {

struct NameCase {
  const char *name;
  bool as_k;  // selected by "K**"
  bool as_s;  // selected by "S**"
};

TEST(DispatchScripts, OrderPatternNames) {
  const NameCase cases[] = {
      {"K10vpn", true, false},  {"S01firewall", false, true}, {"K5x", false, false},
      {"K100x", false, false},  {"S001x", false, false},      {"Sx", false, false},
      {"K10", false, false},    {"K10v", true, false},        {"KK1x", true, false},
      {"SS9-", false, true},    {"S1Kx", false, false},       {"k10vpn", false, false},
      {"X10vpn", false, false}, {"S99", false, false},        {"", false, false},
      {"K1x0", false, false},   {"S12.sh", false, true},
  };
  for (const NameCase &c : cases) {
    EXPECT_EQ(order_pattern_match(c.name, 'K'), c.as_k) << c.name;
    EXPECT_EQ(order_pattern_match(c.name, 'S'), c.as_s) << c.name;
  }
}

TEST(DispatchScripts, RcScriptBytes) {
  const struct {
    const char *value;
    const char *file;
  } cases[] = {
      {"echo hi", "#!/bin/sh\necho hi"},                   // no newline added
      {"#!/bin/ash\necho hi\n", "#!/bin/ash\necho hi\n"},  // own interpreter line
      {"#!", "#!/bin/sh\n#!"},                             // too short to be one
      {"#!x", "#!x"},
      {"a\r\nb\r\n\r", "#!/bin/sh\na\nb\n"},            // carriage returns dropped
      {"\r#!/bin/sh\r\nx", "#!/bin/sh\n#!/bin/sh\nx"},  // the test sees the raw value
      {" #!/bin/sh", "#!/bin/sh\n #!/bin/sh"},
  };
  for (const auto &c : cases) EXPECT_EQ(rc_script_text(c.value), c.file) << c.value;
}

// A private store in a temporary directory, for one test.
using DispatchStore = TempStoreTest;

TEST_F(DispatchStore, SetIfChanged) {
  EXPECT_EQ(nvram_set_if_changed("k", nullptr), 0);  // unset stays unset
  EXPECT_FALSE(nvram_exists("k"));
  EXPECT_EQ(nvram_set_if_changed("k", ""), 0);  // "" equals what an unset key reads
  EXPECT_FALSE(nvram_exists("k"));
  EXPECT_EQ(nvram_set_if_changed("k", "a"), 1);
  EXPECT_STREQ(nvram_safe_get("k"), "a");
  EXPECT_EQ(nvram_set_if_changed("k", "a"), 0);
  EXPECT_EQ(nvram_set_if_changed("k", "a "), 1);  // exact comparison
  EXPECT_STREQ(nvram_safe_get("k"), "a ");
  EXPECT_EQ(nvram_set_if_changed("k", nullptr), 1);  // null unsets
  EXPECT_FALSE(nvram_exists("k"));
  nvram_set("e", "");
  EXPECT_EQ(nvram_set_if_changed("e", nullptr), 1);  // set to "" still counts as set
  EXPECT_FALSE(nvram_exists("e"));
}

std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(DispatchStore, SysctlSetting) {
  // Settings are written into files that exist (as under /proc/sys).
  std::string file = root_ + "/ip_forward";
  std::ofstream(file) << "0";
  nvram_set("net.ipv4.ip_forward", "1");
  write_sysctl_setting(root_.c_str(), "net.ipv4.ip_forward", "ip_forward", nullptr, 0);
  EXPECT_EQ(read_file(file), "1");  // no newline

  std::ofstream(file) << "0";
  nvram_set("net.ipv4.ip_forward", "");
  write_sysctl_setting(root_.c_str(), "net.ipv4.ip_forward", "ip_forward", nullptr, 0);
  EXPECT_EQ(read_file(file), "0");  // empty value: untouched
  write_sysctl_setting(nullptr, "net.ipv4.ip_forward", "ip_forward", nullptr, 1);
  EXPECT_TRUE(nvram_exists("net.ipv4.ip_forward"));  // no directory: nothing at all

  nvram_set("net.ipv4.ip_forward", "1");
  write_sysctl_setting(root_.c_str(), "net.ipv4.ip_forward", "ip_forward", nullptr, 1);
  EXPECT_FALSE(nvram_exists("net.ipv4.ip_forward"));  // cleanup forgets the key
  EXPECT_EQ(read_file(file), "0");                    // and writes nothing
}

TEST_F(DispatchStore, SysctlPathTooLongIsNotCut) {
  // "<dir>/<name>" past 128 bytes would be cut to another file name: the one
  // the cut would name must stay as it is.
  std::string name(128, 'a');
  std::string cut = (root_ + "/" + name).substr(0, 127);
  std::string cut_name = cut.substr(root_.size() + 1);
  std::ofstream(cut) << "0";
  nvram_set("k", "1");
  write_sysctl_setting(root_.c_str(), "k", name.c_str(), nullptr, 0);
  EXPECT_EQ(read_file(cut), "0");
}

}  // namespace
