// Fixtures for tests that need a private directory, or a configuration store
// of their own (live and committed copies inside such a directory).  The
// directory is removed again when the test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/platform/store/nvram.h"

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = "/tmp/unit_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    EXPECT_FALSE(ec) << root_ << ": " << ec.message();
  }
  std::string root_;
};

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
