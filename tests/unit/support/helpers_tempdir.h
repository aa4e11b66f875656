// A private directory for one test of the helper library, removed with
// everything in it when the test is done.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "framework/platform/shutils.h"

namespace helpers_test {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = "/tmp/helpers-test-XXXXXX";
    if (mkdtemp(tmpl.data())) path_ = tmpl;
    EXPECT_FALSE(path_.empty()) << "cannot create a directory under /tmp";
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  std::string operator/(const std::string &name) const { return path_ + "/" + name; }
  const std::string &path() const { return path_; }

  // A file below the directory (missing directories made), with its mode.
  void file(const std::string &name, const char *text, mode_t mode = 0644) const {
    std::string p = *this / name;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path(), ec);
    ASSERT_EQ(buf_to_file(p.c_str(), text), 0) << p;
    ASSERT_EQ(chmod(p.c_str(), mode), 0);
  }

 private:
  std::string path_;
};

}  // namespace helpers_test
