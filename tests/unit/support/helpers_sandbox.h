// The one check for unit tests that signal processes by name or touch what
// only the sandbox may touch (interfaces, the store, /tmp): they run only
// inside tests/sandbox (its process 1 is the sandbox's own init, and it says
// so in SANDBOX=1), and skip with a reason elsewhere.  A system test runs
// them there.  Tests with further conditions add them to inside_sandbox().
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

inline bool inside_sandbox() {
  const char *flag = std::getenv("SANDBOX");
  if (!flag || std::strcmp(flag, "1") != 0) return false;
  std::ifstream in("/proc/1/cmdline");
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return cmdline.find("tests/sandbox") != std::string::npos;
}

#define REQUIRE_SANDBOX()                                                  \
  if (!inside_sandbox()) GTEST_SKIP() << "runs only inside the sandbox" \
                                      << " (it is run there by a system test)"
