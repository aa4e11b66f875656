// The scheduler's job files and the system log daemon's argument vector, as
// rendered from a table of keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/cron.h"
#include "system/syslog.h"

namespace {

// Finds a job by its file name and returns a pointer into the caller's vector, valid only as long
// as that vector is unchanged. The tests use the result at once, so they ask only for files that
// render_cron_jobs lists even when the job is not wanted.
const CronJob *job(const std::vector<CronJob> &jobs, const std::string &file) {
  for (const CronJob &j : jobs)
    if (j.file == file) return &j;
  return nullptr;
}

// Each field is checked against the range of its column. A step needs a star or a range in front
// of it, so "1-30/2" passes and "5/2" does not; a leading zero as in "05" is accepted; a zero
// step, a reversed range, an empty list member and a space are refused.
TEST(CronFields, OnlyFieldsInRange) {
  struct Case {
    const char *field;
    int low, high;
    bool ok;
  } cases[] = {
      {"*", 0, 59, true},      {"0", 0, 59, true},    {"59", 0, 59, true},
      {"*/5", 0, 59, true},    {"1-5", 0, 7, true},   {"0,12", 0, 23, true},
      {"1-30/2", 0, 59, true}, {"05", 0, 59, true},   {"60", 0, 59, false},
      {"24", 0, 23, false},    {"8", 0, 7, false},    {"", 0, 59, false},
      {"5-1", 0, 59, false},   {"*/0", 0, 59, false}, {"1,,2", 0, 59, false},
      {"1 2", 0, 59, false},   {"x", 0, 59, false},   {"1;reboot", 0, 59, false},
      {"5/2", 0, 59, false},   {"%", 0, 59, false},
  };
  for (const Case &c : cases) EXPECT_EQ(cron_field_valid(c.field, c.low, c.high), c.ok) << c.field;
}

TEST(CronJobs, TheSystemsJobFiles) {
  TableView cfg{{"reconnect_enable", "1"},    {"reconnect_minutes", "5"},
                {"reconnect_hours", "4"},     {"schedule_enable", "1"},
                {"schedule_hour_time", "2"},  {"schedule_minutes", "30"},
                {"schedule_hours", "3"},      {"schedule_weekdays", "0,6"},
                {"pptpd_enable", "1"},        {"cron_jobs", "0 1 * * * root /bin/true"},
                {"hotss_enable", "1"},        {"hotss_operatorid", "op1"},
                {"hotss_locationid", "loc.2"}};
  std::vector<std::string> skipped;
  // The facts say that flash is mounted and give 58 as the number from which the hotspot job's
  // minute is derived.
  std::vector<CronJob> jobs = render_cron_jobs(cfg, {true, 58}, &skipped);
  std::vector<std::string> order;
  for (const CronJob &j : jobs) order.push_back(j.file);
  // The order of the jobs is checked as well as their presence.
  EXPECT_EQ(order, (std::vector<std::string>{"check_ps", "pppoe_reconnect", "check_schedules",
                                             "ppp_peer_backup", "cron_jobs", "hotss_checkalive"}));
  for (const CronJob &j : jobs) EXPECT_TRUE(j.wanted) << j.file;
  EXPECT_EQ(job(jobs, "check_ps")->text, "*/2 * * * * root /sbin/check_ps\n");
  EXPECT_EQ(job(jobs, "pppoe_reconnect")->text, "5 4 * * * root /sbin/service wan_redial start\n");
  // The keys land in crontab order, minute 30, hour 3, weekdays 0,6, which gives "30 3 * * 0,6".
  EXPECT_EQ(job(jobs, "check_schedules")->text,
            "30 3 * * 0,6 root /sbin/service run_rc_shutdown start; /sbin/reboot\n");
  EXPECT_EQ(job(jobs, "ppp_peer_backup")->text,
            "1 0,12 * * * root /bin/cp /tmp/pptp_peer.db /jffs/etc/freeradius/\n");
  EXPECT_EQ(job(jobs, "cron_jobs")->text, "0 1 * * * root /bin/true\n");
  const std::string &alive = job(jobs, "hotss_checkalive")->text;
  EXPECT_EQ(alive.rfind("1 * * * * root /usr/bin/wget http://", 0), 0u) << alive;  // (58 + 3) % 60
  EXPECT_NE(alive.find("\\&nasid=op1_loc.2\\&"), std::string::npos) << alive;
  EXPECT_NE(alive.find("sed s/\\ /\\%20/g|sed s/:/\\%3A/g|sed s/,/\\%2C/g"), std::string::npos);
  // Cron ends the command at a bare % and feeds the rest to it as input, so each % in the line
  // must have a backslash before it.
  for (size_t at = alive.find('%'); at != std::string::npos; at = alive.find('%', at + 1))
    EXPECT_EQ(alive[at - 1], '\\') << "unescaped % at " << at << ": " << alive;
  EXPECT_TRUE(skipped.empty());
}

// Two kinds of absence are told apart. A job that is switched off or lacks its precondition
// disappears silently, while one with an unusable value also leaves a skip line naming the key.
// For example hour "24" is reported as reconnect_hours, but schedule_hour_time "1" yields no
// message.
TEST(CronJobs, WhatIsLeftOut) {
  struct Case {
    const char *name;
    TableView cfg;
    const char *file;
    const char *why;  // "" for none
  } cases[] = {
      {"reconnect off", {{"reconnect_enable", "0"}}, "pppoe_reconnect", ""},
      {"bad reconnect minute",
       {{"reconnect_enable", "1"},
        {"reconnect_minutes", "5 * * * * root /bin/evil #"},
        {"reconnect_hours", "4"}},
       "pppoe_reconnect",
       "reconnect_minutes"},
      {"reconnect hour out of range",
       {{"reconnect_enable", "1"}, {"reconnect_minutes", "5"}, {"reconnect_hours", "24"}},
       "pppoe_reconnect",
       "reconnect_hours"},
      {"reboot only at hour_time 2",
       {{"schedule_enable", "1"},
        {"schedule_hour_time", "1"},
        {"schedule_minutes", "0"},
        {"schedule_hours", "3"},
        {"schedule_weekdays", "*"}},
       "check_schedules",
       ""},
      {"bad weekday",
       {{"schedule_enable", "1"},
        {"schedule_hour_time", "2"},
        {"schedule_minutes", "0"},
        {"schedule_hours", "3"},
        {"schedule_weekdays", "9"}},
       "check_schedules",
       "schedule_weekdays"},
      {"no flash", {{"pppoeserver_enabled", "1"}}, "ppp_peer_backup", ""},
      {"no user jobs", {}, "cron_jobs", ""},
      {"hotspot id with a shell word",
       {{"hotss_enable", "1"}, {"hotss_operatorid", "a;reboot"}, {"hotss_locationid", "b"}},
       "hotss_checkalive",
       "hotss_operatorid"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> skipped;
    std::vector<CronJob> jobs = render_cron_jobs(c.cfg, {false, 0}, &skipped);
    // The job is still in the list with wanted cleared, so the lookup finds it.
    EXPECT_FALSE(job(jobs, c.file)->wanted) << c.name;
    if (*c.why) {
      ASSERT_EQ(skipped.size(), 1u) << c.name;
      EXPECT_NE(skipped[0].find(c.why), std::string::npos) << c.name << ": " << skipped[0];
    } else {
      EXPECT_TRUE(skipped.empty()) << c.name;
    }
  }
  // The flash backup file exists, empty, while flash is mounted.
  std::vector<std::string> skipped;
  // Flash is mounted but pptpd is not enabled, so the text is empty, unlike the copy line in the
  // test above; without flash the same job is not wanted at all.
  std::vector<CronJob> jobs = render_cron_jobs(TableView{}, {true, 0}, &skipped);
  const CronJob *backup = job(jobs, "ppp_peer_backup");
  EXPECT_TRUE(backup->wanted);
  EXPECT_EQ(backup->text, "");
}

// The filtersync line is added only behind existing restrictions. With none, the job is unwanted
// rather than a file holding just that line.
TEST(CronJobs, TheAccessRestrictionsSchedule) {
  CronJob none = schedule_job("");
  EXPECT_FALSE(none.wanted);
  CronJob some = schedule_job("00 22 * * 1-5 root /sbin/filter add 3\n");
  EXPECT_TRUE(some.wanted);
  EXPECT_EQ(
      some.text,
      "00 22 * * 1-5 root /sbin/filter add 3\n* * * * * root /sbin/service filtersync main\n");
}

// A refused remote address drops only the -R pair; the daemon still gets its other arguments and
// one skip line is recorded. The refused rows are a value starting with a dash, which reads as an
// option, and a port above 65535. Persistent logging adds "-b 5" before -L and the -O path at the
// end.
TEST(Syslog, DaemonArguments) {
  using V = std::vector<std::string>;
  struct Case {
    const char *remote;
    bool persistent;
    V want;
    bool refused;
  } cases[] = {
      {"", false, {"syslogd", "-t", "-Z", "-L"}, false},
      {"192.168.1.9", false, {"syslogd", "-t", "-Z", "-L", "-R", "192.168.1.9"}, false},
      {"log.example.net:5514",
       true,
       {"syslogd", "-t", "-Z", "-b", "5", "-L", "-R", "log.example.net:5514", "-O",
        "/jffs/log/messages"},
       false},
      {"-O/etc/shadow", false, {"syslogd", "-t", "-Z", "-L"}, true},
      {"1.2.3.4:99999", false, {"syslogd", "-t", "-Z", "-L"}, true},
  };
  for (const Case &c : cases) {
    std::vector<std::string> skipped;
    EXPECT_EQ(syslogd_argv(TableView{{"syslogd_rem_ip", c.remote}}, c.persistent, &skipped), c.want)
        << c.remote;
    EXPECT_EQ(skipped.size(), c.refused ? 1u : 0u) << c.remote;
  }
}

}  // namespace
