// Names the cases of a parameterised test after their description, so that
// a failure and --gtest_filter name the case rather than its index:
// "WAN down, filter off" becomes WAN_down__filter_off.  For case types with
// a `name` text field; pass CaseName() to INSTANTIATE_TEST_SUITE_P.
#pragma once

#include <cctype>
#include <string>

#include <gtest/gtest.h>

struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case> &info) const {
    std::string name;
    for (const char *p = info.param.name; *p; p++)
      name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
  }
};
