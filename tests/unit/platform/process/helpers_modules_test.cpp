// Kernel modules: which program each word of the list goes to, in order.
// The programs are recording stubs first (and alone) on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

}  // namespace
