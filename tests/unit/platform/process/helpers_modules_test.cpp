// Kernel modules: which program each word of the list goes to, in order.
// The programs are recording stubs first (and alone) on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "framework/platform/shutils.h"
#include "tests/unit/support/helpers_tempdir.h"

namespace {

class StubPath {
 public:
  StubPath() : dir_(tmp_.path()) {
    for (const char *prog : {"insmod", "modprobe", "rmmod"}) {
      std::string body = "#!/bin/sh\necho \"" + std::string(prog) + " $*\" >> " + dir_ +
                         "/calls\necho noise\necho noise >&2\n";
      tmp_.file(prog, body.c_str(), 0755);
    }
    const char *old = getenv("PATH");
    old_path_ = old ? old : "";
    setenv("PATH", dir_.c_str(), 1);
  }
  ~StubPath() { setenv("PATH", old_path_.c_str(), 1); }
  std::string calls() const { return file_to_string((dir_ + "/calls").c_str()); }

 private:
  helpers_test::TempDir tmp_;
  std::string dir_, old_path_;
};

TEST(HelpersModules, NamesGoToModprobePathsToInsmod) {
  StubPath stubs;
  insmod("usb-common  nls_base\t/lib/modules/extra/ocf.ko");
  rmmod("bonding /lib/modules/extra/ocf.ko");
  insmod("-f --force");  // options are never passed as modules
  insmod("");
  insmod(nullptr);
  rmmod(nullptr);
  EXPECT_EQ(stubs.calls(),
            "modprobe usb-common\n"
            "modprobe nls_base\n"
            "insmod /lib/modules/extra/ocf.ko\n"
            "rmmod bonding\n"
            "rmmod ocf\n");
}

}  // namespace
