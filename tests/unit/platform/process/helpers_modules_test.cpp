// Kernel modules: which program each word of the list goes to, in order.
// The programs are recording stubs first (and alone) on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "framework/platform/process/shutils_detail.h"
#include "framework/platform/shutils.h"
#include "tests/unit/support/temp_dir.h"

namespace {

// Recording stubs of the module programs, alone on PATH for the test.
class HelpersModules : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char *prog : {"insmod", "modprobe", "rmmod"}) {
      std::string body = "#!/bin/sh\necho \"" + std::string(prog) + " $*\" >> " + root_ +
                         "/calls\necho noise\necho noise >&2\n";
      file(prog, body.c_str(), 0755);
    }
    const char *old = getenv("PATH");
    old_path_ = old ? old : "";
    setenv("PATH", root_.c_str(), 1);
    path_set_ = true;
  }
  void TearDown() override {
    if (path_set_) setenv("PATH", old_path_.c_str(), 1);
    TempDirTest::TearDown();
  }
  std::string calls() const { return file_to_string(path("calls").c_str()); }

 private:
  std::string old_path_;
  bool path_set_ = false;
};

TEST_F(HelpersModules, NamesGoToModprobePathsToInsmod) {
  insmod("usb-common  nls_base\t/lib/modules/extra/ocf.ko");
  rmmod("bonding /lib/modules/extra/ocf.ko");
  insmod("-f --force");  // options are never passed as modules
  insmod("");
  insmod(nullptr);
  rmmod(nullptr);
  EXPECT_EQ(calls(),
            "modprobe usb-common\n"
            "modprobe nls_base\n"
            "insmod /lib/modules/extra/ocf.ko\n"
            "rmmod bonding\n"
            "rmmod ocf\n");
}

// What the kernel has, from its own lists: loaded modules, built-in ones,
// and what netfilter has registered, under the spelling each module gives.
TEST(KernelModules, KernelHasWhatItLoadedBuiltOrRegistered) {
  shutils_detail::KernelModules k(
      "nf_conntrack 155648 3 xt_state,xt_conntrack, Live 0x0\nppp_generic 45056 0 - Live 0x0\n",
      "kernel/net/netfilter/xt_mark.ko\nkernel/lib/crc-ccitt.ko\n",
      "limit\nstate\ntcpmss\nah\nTCPMSS\nREJECT\nMASQUERADE\n", "filter\nnat\n",
      "hl\nREJECT\n", "filter\n");
  const struct {
    const char *module;
    bool has;
  } cases[] = {
      {"nf_conntrack", true},          {"ppp-generic", true},  // '-' and '_' alike
      {"xt_mark", true},               {"crc_ccitt", true},
      {"/lib/modules/x/xt_mark.ko", true},
      {"xt_limit", true},              {"xt_TCPMSS", true},    {"xt_tcpmss", true},
      {"ipt_ah", true},                {"ipt_MASQUERADE", true},
      {"xt_hl", true},                 {"ip6t_REJECT", true},  // the IPv6 side
      {"ipt_hl", false},                                       // IPv6 only
      {"iptable_filter", true},        {"iptable_nat", true},  {"iptable_raw", false},
      {"ip6table_filter", true},       {"ip6table_nat", false},
      {"xt_TRIGGER", false},           {"ipt_TRIGGER", false}, {"xt_LIMIT", false},
      {"compat_xtables", false},       {"nf_nat_h323", false}, {"", false},
  };
  for (const auto &c : cases) EXPECT_EQ(k.has(c.module), c.has) << c.module;
  EXPECT_TRUE(k.loaded("ppp_generic"));
  EXPECT_FALSE(k.loaded("xt_mark"));  // built in, not loaded
}

}  // namespace
