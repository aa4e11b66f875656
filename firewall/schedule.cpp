// The weekly schedules of the access restrictions: reading filter_tod<n>,
// whether a window is in force, the scheduler's lines, the state file
// /tmp/.rule and the run-time switches `filter add|del <n>` and
// `filtersync`.
//
// One meaning for the scheduler and the resync: a window starts at its start
// time on each listed day; when its end is not after its start it ends at
// the end time of the next day.  So "22:00 06:00 1-5" is in force from
// Monday night to Saturday morning, and the "filter del" lines run on the
// days after the listed ones.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "firewall/firewall.h"
#include "firewall/restrictions.h"
#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "system/cron.h"

const char kRuleStateFile[] = "/tmp/.rule";
const char kScheduleFile[] = "/tmp/crontab";

namespace {

bool parse_hour_minute(std::string_view s, int *hour, int *minute) {
  size_t colon = s.find(':');
  return colon != std::string_view::npos && cron_number(s.substr(0, colon), 0, 23, hour) &&
         cron_number(s.substr(colon + 1), 0, 59, minute);
}

bool listed(unsigned days, int weekday) { return days & (1u << ((weekday + 7) % 7)); }

std::string days_list(unsigned days) {
  std::string out;
  for (int d = 0; d < 7; ++d)
    if (days & (1u << d)) out += (out.empty() ? "" : ",") + std::to_string(d);
  return out;
}

std::string cron_line(int minute, int hour, const std::string &days, const char *verb, int n) {
  char line[160];
  std::snprintf(line, sizeof line, "%02d %2d * * %s root /sbin/filter %s %d\n", minute, hour,
                days.c_str(), verb, n);
  return line;
}

}  // namespace

LocalClock local_clock() {
  update_timezone();
  struct tm tm = local_time(time(nullptr));
  return {tm.tm_hour * 100 + tm.tm_min, tm.tm_wday};
}

std::optional<unsigned> parse_days(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned set = 0;
  for (std::string_view piece : split_fields(text, ',')) {
    size_t dash = piece.find('-');
    int a, b;
    if (dash == std::string_view::npos) {
      if (piece.size() != 1 || !cron_number(piece, 0, 6, &a)) return std::nullopt;
      b = a;
    } else if (dash != 1 || piece.size() != 3 || !cron_number(piece.substr(0, 1), 0, 6, &a) ||
               !cron_number(piece.substr(2), 0, 6, &b) || a > b) {
      return std::nullopt;
    }
    for (int d = a; d <= b; ++d) set |= 1u << d;
  }
  return set;
}

bool day_in_set(std::string_view days, int weekday) {
  std::optional<unsigned> set = parse_days(days);
  return set && listed(*set, weekday);
}

bool time_in_window(int sh, int sm, int eh, int em, int now) {
  int s = sh * 100 + sm, e = eh * 100 + em;
  if (s < e) return s <= now && now <= e;
  return now <= e || now >= s;
}

Tod parse_tod(std::string_view text) {
  Tod tod;
  if (text.empty()) return tod;
  if (text == "0:0 23:59 0-0" || text == "0:0 23:59 0-6") {
    tod.kind = Tod::Always;
    return tod;
  }
  tod.kind = Tod::Bad;
  std::vector<std::string> w = split_words(text);
  Schedule &s = tod.schedule;
  if (w.size() != 3 || !parse_hour_minute(w[0], &s.start_hour, &s.start_minute) ||
      !parse_hour_minute(w[1], &s.end_hour, &s.end_minute)) {
    tod.why = "not \"hour:minute hour:minute days\"";
    return tod;
  }
  std::optional<unsigned> days = parse_days(w[2]);
  if (!days) {
    tod.why = "the days are not a list of days 0-6 and ranges";
    return tod;
  }
  s.days = *days;
  s.days_text = w[2];
  tod.kind = Tod::Weekly;
  return tod;
}

bool schedule_in_force(const Schedule &s, const LocalClock &clock) {
  if (s.start() < s.end())
    return listed(s.days, clock.weekday) && s.start() <= clock.now && clock.now <= s.end();
  // Wraps: the evening part belongs to today's window, the morning part to
  // yesterday's.
  return (listed(s.days, clock.weekday) && clock.now >= s.start()) ||
         (listed(s.days, clock.weekday - 1) && clock.now <= s.end());
}

int rule_active_now(const ConfigView &cfg, int n, const LocalClock &clock) {
  Tod tod = parse_tod(cfg.nget("filter_tod%d", n));
  if (tod.kind == Tod::Always) return 1;
  if (tod.kind == Tod::Weekly && schedule_in_force(tod.schedule, clock)) return 2;
  return 0;
}

std::string schedule_cron_lines(const Schedule &s, int n) {
  std::string out = cron_line(s.start_minute, s.start_hour, s.days_text, "add", n);
  if (s.start() < s.end()) return out + cron_line(s.end_minute, s.end_hour, s.days_text, "del", n);
  unsigned next = ((s.days << 1) | (s.days >> 6)) & 0x7f;
  // A 24-hour window followed by the next day's ends where that one begins.
  if (s.start() == s.end()) next &= ~s.days;
  if (next) out += cron_line(s.end_minute, s.end_hour, days_list(next), "del", n);
  return out;
}

// ---------------------------------------------------------------------------
// The state files.

bool schedule_files_writable() {
  for (const char *path : {kRuleStateFile, kScheduleFile}) {
    struct stat st {};
    if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode))
      move_aside(path, "a directory where the schedule state belongs");
    if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) return false;
  }
  return access("/tmp", W_OK) == 0;
}

void write_schedule_files(const std::string &rule_state, const std::string &crontab) {
  bool ok = write_file_atomic(kRuleStateFile, rule_state, 0644) == 0;
  ok = write_file_atomic(kScheduleFile, crontab, 0644) == 0 && ok;
  if (!ok)
    orvane_loginfo("firewall",
                   "cannot write %s and %s: scheduled access restrictions do not switch",
                   kRuleStateFile, kScheduleFile);
  cron_set_schedules(crontab);
}

int update_rule_state(int state, int n) {
  std::string text;
  if (!read_trusted(kRuleStateFile, &text, 4096)) return -1;
  text = text.substr(0, std::min(text.find('\n'), size_t(99)));
  std::vector<int> entries;
  for (std::string_view piece : split_fields(text, ',')) {
    if (piece.empty() || (piece[0] != '0' && piece[0] != '1')) break;
    entries.push_back(piece[0] - '0');
  }
  int before = 0;
  for (int i = 0; i < n - 1 && i < int(entries.size()); ++i) before += entries[size_t(i)];
  if (n >= 1 && n <= int(entries.size())) entries[size_t(n - 1)] = state;
  std::string out;
  for (int e : entries) out += std::to_string(e) + ",";
  if (write_file_atomic(kRuleStateFile, out, 0644) != 0) return -1;
  return before;
}

void switch_rule(bool on, int n) {
  lock_firewall();
  int before = update_rule_state(on ? 1 : 0, n);
  if (before != -1) {
    std::string chain = "grp_" + std::to_string(n);
    eval_va_silence("iptables", "-D", "lan2wan", "-j", chain);
    // After the jumps of the rules before it that are in force; at the end
    // when the chain is shorter than the state file says (a restriction in
    // force must not be lost to a position).
    if (on && eval_va("iptables", "-I", "lan2wan", std::to_string(before + 1), "-j", chain) != 0)
      eval_va("iptables", "-A", "lan2wan", "-j", chain);
  }
  unlock_firewall();
}

// ---------------------------------------------------------------------------
// The run-time switches.

int filter_main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: filter [add|del] number\n");
    return -1;
  }
  long n;
  if (!parse_int_in(argv[2], 1, kRestrictionRules, &n)) return 0;
  bool on = std::strcmp(argv[1], "add") == 0;
  if (!on && std::strcmp(argv[1], "del") != 0) return 0;
  orvane_loginfo("filter", "access restriction %ld: schedule %s", n, on ? "begins" : "ends");
  switch_rule(on, int(n));
  return 0;
}

// After a reboot or a clock change the scheduler may have missed a switch:
// every rule whose state differs from what its schedule says now is switched.
int filtersync_main(int, char **) {
  if (access(kRuleStateFile, R_OK) != 0) return 0;
  LocalClock clock = local_clock();
  const ConfigView &cfg = store_view();
  int state[kRestrictionRules + 1] = {};
  bool due = false;
  for (int n = 1; n <= kRestrictionRules; ++n) {
    state[n] = rule_active_now(cfg, n, clock);
    bool enabled = cfg.nmatch("1", "tod%d_enabled", n);
    due = due || (state[n] == 0 && enabled) || (state[n] == 2 && !enabled);
  }
  bool sfe = due && !nvram_match("sfe", "0");
  if (sfe) stop_sfe();
  for (int n = 1; n <= kRestrictionRules; ++n) {
    std::string key = "tod" + std::to_string(n) + "_enabled";
    bool enabled = nvram_match(key.c_str(), "1");
    if (state[n] == 0 && enabled) {
      nvram_unset(key.c_str());
      orvane_loginfo("filtersync", "access restriction %d: out of its window, switched off", n);
      switch_rule(false, n);
    } else if (state[n] == 2 && !enabled) {
      nvram_set(key.c_str(), "1");
      orvane_loginfo("filtersync", "access restriction %d: in its window, switched on", n);
      switch_rule(true, n);
    }
  }
  if (sfe) start_sfe();
  return 0;
}
