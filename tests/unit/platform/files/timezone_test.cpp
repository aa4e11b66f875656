// Local time of our own against the C library's localtime_r, over a table
// of time zones (rule texts as the store holds them, odd and broken ones,
// compiled zone files) and times from 1902 to 2037 (32-bit time_t CPUs
// too), with every change into and out of daylight time looked at closely.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "framework/platform/files/safefile.h"
#include "framework/platform/shutils.h"
#include "tests/unit/support/temp_dir.h"

namespace {

class LocalTime : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    for (auto &[name, value] : saved_)
      if (const char *v = getenv(name)) value = v;
  }
  void TearDown() override {
    for (auto &[name, value] : saved_) {
      if (value) setenv(name, value->c_str(), 1);
      else unsetenv(name);
    }
    tzset();
    update_timezone();
    TempDirTest::TearDown();
  }

  // Both sides read the zone: TZ as given (unset for nullptr), zone files
  // from dir (nullptr: the system's).
  void use_zone(const char *tz, const char *dir) {
    if (tz) setenv("TZ", tz, 1);
    else unsetenv("TZ");
    if (dir) setenv("TZDIR", dir, 1);
    else unsetenv("TZDIR");
    tzset();
    update_timezone();
  }

  // Compares one time; true when they agree.
  static bool same_at(int64_t when) {
    time_t t = time_t(when);
    struct tm want {};
    localtime_r(&t, &want);
    struct tm got = local_time(t);
    bool same = got.tm_year == want.tm_year && got.tm_mon == want.tm_mon &&
                got.tm_mday == want.tm_mday && got.tm_hour == want.tm_hour &&
                got.tm_min == want.tm_min && got.tm_sec == want.tm_sec &&
                got.tm_wday == want.tm_wday && got.tm_yday == want.tm_yday &&
                got.tm_isdst == want.tm_isdst && got.tm_gmtoff == want.tm_gmtoff;
    if (!same) {
      char w[64], g[64];
      strftime(w, sizeof w, "%Y-%m-%d %H:%M:%S wday %w yday %j", &want);
      snprintf(g, sizeof g, "%04d-%02d-%02d %02d:%02d:%02d wday %d yday %03d", got.tm_year + 1900,
               got.tm_mon + 1, got.tm_mday, got.tm_hour, got.tm_min, got.tm_sec, got.tm_wday,
               got.tm_yday + 1);
      ADD_FAILURE() << "at " << when << ": want " << w << " dst " << want.tm_isdst << " off "
                    << want.tm_gmtoff << ", got " << g << " dst " << got.tm_isdst << " off "
                    << got.tm_gmtoff;
    }
    return same;
  }

  // Every few hours over the whole range, and to the second around each
  // change of offset the C library shows.
  static void sweep(const std::string &zone) {
    SCOPED_TRACE("TZ=" + zone);
    const int64_t first = -2145916800;  // 1902-01-01
    const int64_t last = 2145916800;    // 2038-01-01
    const int64_t step = 4 * 3600 + 1237;
    int failures = 0;
    for (int64_t t = first; t < last && failures < 5; t += step) {
      if (!same_at(t)) ++failures;
      if (t == first || offset_at(t - step) == offset_at(t)) continue;
      int64_t before = t - step, after = t;  // the change is in (before, after]
      while (after - before > 1) {
        int64_t mid = before + (after - before) / 2;
        (offset_at(mid) == offset_at(before) ? before : after) = mid;
      }
      for (int64_t s = after - 2; s <= after + 2; ++s)
        if (!same_at(s)) ++failures;
    }
  }

  static long offset_at(int64_t when) {
    time_t t = time_t(when);
    struct tm tm {};
    localtime_r(&t, &tm);
    return tm.tm_gmtoff;
  }

  std::pair<const char *, std::optional<std::string>> saved_[2] = {{"TZ", {}}, {"TZDIR", {}}};
};

TEST_F(LocalTime, RuleTextsAsTheCLibraryReadsThem) {
  // An empty zone directory: a rule text without its rules is the United
  // States' default for both (no "posixrules" file to take them from).
  use_zone(nullptr, root_.c_str());
  for (const char *tz : {
           "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "GMT0BST,M3.5.0/1,M10.5.0",
           "AEST-10AEDT,M10.1.0,M4.1.0/3",    // southern: daylight time across the new year
           "NZST-12NZDT,M9.5.0,M4.1.0/3", "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "IST-5:30",
           "<+0545>-5:45", "NPT-5:45:30", "UTC0", "PST8PDT", "EST+5EDT+4:30:15,M4.1.6/1:30,M10.5.6",
           "AAA3BBB,J60/0,J300/25", "AAA-2BBB,59/1,300", "XXX3YYY,0/-1,365/26:30",
           "WET0WEST,M3.5.0/1,M10.5.0", "CET-1CEST,M3.5.0", "CET-1,M3.5.0,M10.5.0", "CET-1CEST",
           "MSK-3", "HST10", "ABC25", "ABC-25:99:99DEF", "", "garbage", "AB1", "CET",
           "CET-1CEST,M3.6.0,M10.5.0", "CET-1CEST,J0,M10.5.0", "CET-1CEST,366,M10.5.0",
           "CET-1CEST,M3.5.0/,M10.5.0", "CET-1CEST,M3.5.0x,M10.5.0", "<AB>1", "<ABC", ":"}) {
    use_zone(tz, root_.c_str());
    sweep(tz);
  }
}

TEST_F(LocalTime, ZoneFilesAndTheirTailRules) {
  for (const char *tz : {":Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                         "Asia/Kathmandu", "Africa/Casablanca", "America/Sao_Paulo", ":UTC",
                         "right/Europe/London", ":/usr/share/zoneinfo/Pacific/Apia"}) {
    std::string name = tz + (tz[0] == ':');
    if (name[0] != '/') name = "/usr/share/zoneinfo/" + name;
    if (access(name.c_str(), R_OK) != 0) {
      GTEST_LOG_(INFO) << "no " << name << ": not compared";
      continue;
    }
    use_zone(tz, nullptr);
    sweep(tz);
  }
  // A zone directory of our own, and the system's zone when TZ is unset.
  std::string paris = file_to_string("/usr/share/zoneinfo/Europe/Paris");
  if (!paris.empty()) {
    mkdir(path("Here").c_str(), 0755);
    ASSERT_EQ(write_file_atomic(path("Here/There").c_str(), paris, 0644), 0);
    use_zone("Here/There", root_.c_str());
    sweep("Here/There in TZDIR");
  }
  use_zone(nullptr, nullptr);
  sweep("(unset: /etc/localtime)");
}

TEST_F(LocalTime, LeapSecondsShowAsSixty) {
  if (access("/usr/share/zoneinfo/right/UTC", R_OK) != 0) GTEST_SKIP() << "no right/UTC zone file";
  use_zone("right/UTC", nullptr);
  // The leap second at the end of 2016 (1483228800 + 26 corrections before it).
  for (int64_t t = 1483228800 + 26 - 3; t <= 1483228800 + 26 + 3; ++t) EXPECT_TRUE(same_at(t));
  struct tm tm = local_time(time_t(1483228800 + 26));
  EXPECT_EQ(tm.tm_sec, 60);
}

}  // namespace
