// A configuration store of the test's own: its live and committed copies in
// the test's private directory (temp_dir.h), removed when the test ends.
#pragma once

#include <utility>
#include <vector>

#include "framework/platform/store/nvram.h"
#include "tests/unit/support/temp_dir.h"

using Seeds = std::vector<std::pair<const char *, const char *>>;

class TempStoreTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (HasFatalFailure()) return;
    nvram_use_dirs_for_tests((root_ + "/live").c_str(), (root_ + "/commit").c_str());
  }
  static void seed(const Seeds &pairs) {
    for (const auto &kv : pairs) nvram_set(kv.first, kv.second);
  }
};
