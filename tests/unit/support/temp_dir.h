// The one fixture for tests that need a private directory: each test gets
// its own under /tmp (root_), removed with everything in it when the test
// ends.  Suites derive their fixture from it; temp_store.h adds a store of
// the test's own.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "framework/platform/shutils.h"

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = "/tmp/unit_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr) << "cannot create a directory under /tmp";
    root_ = tmpl;
  }
  // (A suite whose SetUp skipped before this one's has no directory.)
  void TearDown() override {
    if (root_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    EXPECT_FALSE(ec) << root_ << ": " << ec.message();
  }

  // A path below the directory.
  std::string path(const std::string &name) const { return root_ + "/" + name; }

  // A file below the directory (missing directories made), with its mode.
  void file(const std::string &name, const char *text, mode_t mode = 0644) const {
    std::string p = path(name);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path(), ec);
    ASSERT_EQ(buf_to_file(p.c_str(), text), 0) << p;
    ASSERT_EQ(chmod(p.c_str(), mode), 0) << p;
  }

  std::string root_;
};
