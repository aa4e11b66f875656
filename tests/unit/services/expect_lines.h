// The renderer tables of the services' unit tests: a case names the lines a
// text must hold and those it must not.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "tests/unit/wireless/lines.h"

inline void expect_lines(const std::string &text, const std::vector<std::string> &present,
                         const std::vector<std::string> &absent, const char *name) {
  for (const std::string &l : present)
    EXPECT_TRUE(has_line(text, l)) << name << ": " << l << "\n" << text;
  for (const std::string &l : absent)
    EXPECT_FALSE(has_line(text, l)) << name << ": " << l << "\n" << text;
}

using Keys = std::vector<std::pair<std::string, std::string>>;
// A base configuration with a case's keys set over it.
inline TableView with_keys(TableView config, const Keys &keys) {
  for (const auto &kv : keys) config.set(kv.first, kv.second);
  return config;
}

// A renderer case of a dial-in server: keys over the base, the WAN's DNS
// servers, the lines expected and those that must not be there.
struct DialinCase {
  const char *name;
  Keys keys;
  std::vector<std::string> dns;
  std::vector<std::string> present, absent;
};
