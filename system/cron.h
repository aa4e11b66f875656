// Service cron: the scheduler, with its job directory /tmp/cron.d holding
// the system's periodic jobs, the user's, and the access restrictions'
// schedule.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/store/config_view.h"

void start_cron();
void stop_cron();

// The access restrictions' schedule lines (the text of /tmp/crontab) as the
// job file access_restrictions, with the resync that catches what the
// scheduler missed; written when the job directory exists (start_cron
// takes them from /tmp/crontab otherwise).
void cron_set_schedules(const std::string &crontab);

// A number of a scheduler field: one or two digits ("08" is 8), low..high.
bool cron_number(std::string_view s, int low, int high, int *out);
// A scheduler field: "*", numbers low..high, ranges a-b, lists, steps /n.
bool cron_field_valid(std::string_view field, int low, int high);

// One job file of /tmp/cron.d: written with text when wanted, else removed.
struct CronJob {
  std::string file;
  bool wanted = false;
  std::string text;
};
struct CronFacts {
  bool jffs = false;  // the persistent flash file system is mounted
  int minute = 0;     // the current minute
};
// The system's job files in order; jobs with a bad field are not wanted,
// with the reason in skipped.
std::vector<CronJob> render_cron_jobs(const ConfigView &cfg, const CronFacts &facts,
                                      std::vector<std::string> *skipped);
// The access restrictions' job file for a /tmp/crontab text.
CronJob schedule_job(const std::string &crontab);
