// Access restrictions: twenty rules that keep chosen LAN clients from the
// Internet, entirely or for chosen services, sites and peer-to-peer
// protocols, always or in a weekly window; and the outbound port triggers.
// The chains are written by the firewall build (restrictions.cpp,
// restrict_services.cpp, triggers.cpp); the schedules are switched at run
// time by `filter add|del <n>` and resynchronised by `filtersync`
// (schedule.cpp).  See firewall/README.md.
#pragma once

#include "network/common/filter_services.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firewall/firewall_internal.h"
#include "framework/platform/text/record.h"

constexpr int kRestrictionRules = 20;

// ---------------------------------------------------------------------------
// Schedules (schedule.cpp).

// The local time the schedules are read against: now = hour * 100 + minute,
// weekday 0 (Sunday) to 6.
struct LocalClock {
  int now = 0;
  int weekday = 0;
};
LocalClock local_clock();

// A weekly window of filter_tod<n>, "h:m h:m days".  A window starts on each
// listed day; one that ends at or before its start ends the next day.
struct Schedule {
  int start_hour = 0, start_minute = 0, end_hour = 0, end_minute = 0;
  unsigned days = 0;      // bit d: weekday d
  std::string days_text;  // the weekday field as stored (checked)
  int start() const { return start_hour * 100 + start_minute; }
  int end() const { return end_hour * 100 + end_minute; }
};

// What a filter_tod<n> value says.
struct Tod {
  enum Kind { None, Always, Weekly, Bad } kind = None;
  Schedule schedule;  // Weekly
  std::string why;    // Bad
};
Tod parse_tod(std::string_view text);

// The weekday set of a days field ("1-5", "0,6"); nullopt when it is not a
// list of days 0-6 and ranges a-b with a <= b.
std::optional<unsigned> parse_days(std::string_view text);
bool day_in_set(std::string_view days, int weekday);
// Both ends inside; a window whose end is not after its start wraps.
bool time_in_window(int start_hour, int start_minute, int end_hour, int end_minute, int now);
bool schedule_in_force(const Schedule &s, const LocalClock &clock);
// 0 not in force, 1 always in force, 2 scheduled and in force now.
int rule_active_now(const ConfigView &cfg, int n, const LocalClock &clock);
// The scheduler's two lines for rule n: "filter add" at the start on each
// listed day, "filter del" at the end (the next day for a window that wraps;
// none where the next day's window begins at that moment).
std::string schedule_cron_lines(const Schedule &s, int n);

// /tmp/.rule: "%d," for rules 1..20, 1 where a scheduled jump is in force.
extern const char kRuleStateFile[];
// /tmp/crontab: the schedule lines for the scheduler.
extern const char kScheduleFile[];
// Whether both files can be written (a directory planted at either name is
// moved aside first).
bool schedule_files_writable();
// Writes both files and hands the schedule to the scheduler; logs failures.
void write_schedule_files(const std::string &rule_state, const std::string &crontab);
// Sets entry n of /tmp/.rule to state; returns how many rules before n have
// entry 1, or -1 when the file cannot be read or written.
int update_rule_state(int state, int n);
// Adds (on) or removes rule n's jump in the running lan2wan chain.
void switch_rule(bool on, int n);

// ---------------------------------------------------------------------------
// The rules' chains (restrictions.cpp, restrict_services.cpp).

// The value after marker in a filter_rule<n> text, up to the next "$"
// marker or the end; "" when the marker is absent.
std::string marker_value(std::string_view rule, std::string_view marker);

// What the advgrp rules set for the DNS server.
struct TelemetryKeys {
  bool service_selected = false;  // dnsmasq_telemetry 0
  bool ms = false, ubnt = false;  // dnsmasq_ms_telemetry, dnsmasq_ubnt_telemetry
};


// The pieces of a "<&nbsp;>"-separated value that are followed by the
// separator.
std::vector<std::string> separated_pieces(std::string_view value);

// advgrp_<n>: the selected services, peer-to-peer protocols, web hosts and
// URLs.
void service_group_rules(const FwContext &ctx, RuleFile &rf, int n, TelemetryKeys &keys);
// grp_<n> rules for the items of filter_ip_grp<n>.
void ip_group_rules(const FwContext &ctx, RuleFile &rf, int n,
                    const std::vector<std::string> &interfaces, const std::string &target);
// trigger_out: the port triggers.
void port_trigger_rules(const FwContext &ctx, RuleFile &rf);
