// Local time without the C library's time-zone code: in a static program
// that code (with the scanf it parses TZ with, and scanf's float parsers)
// is some 90 KB of every copy.  The zone is what the C library would take:
// TZ, else /etc/localtime; a TZ value names a zone file (":NAME" or "NAME",
// relative to TZDIR or /usr/share/zoneinfo) or is a POSIX rule text such as
// "CET-1CEST,M3.5.0,M10.5.0/3"; an empty TZ is UTC, as is a missing
// /etc/localtime.  Read once, and again on update_timezone().  A rule
// text that names daylight time without its dates takes the United States'
// dates, as the C library does on a system without a "posixrules" zone
// file (a router has none; this takes no such file either).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/platform/files/files.h"

namespace {

constexpr long kDay = 86400;

bool leap_year(long y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// Days since 1970-01-01 of the first of January of year y.
long days_to_year(long y) {
  long p = y - 1;
  return (y - 1970) * 365 + (p / 4 - 1969 / 4) - (p / 100 - 1969 / 100) + (p / 400 - 1969 / 400);
}

// Day of the year (0-based) that month m (1-12) starts on.
int month_start(int m, bool leap) {
  static const short starts[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
  return starts[m - 1] + (leap && m > 2 ? 1 : 0);
}

// t split into its UTC calendar fields after adding offset seconds.
struct tm split(int64_t t, long offset) {
  int64_t s = t + offset;
  int64_t days = s / kDay, rem = s % kDay;
  if (rem < 0) rem += kDay, --days;
  struct tm tm {};
  tm.tm_hour = int(rem / 3600);
  tm.tm_min = int(rem / 60 % 60);
  tm.tm_sec = int(rem % 60);
  tm.tm_wday = int(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
  long y = 1970 + long(days / 365);
  while (days_to_year(y) > days) --y;
  while (days_to_year(y + 1) <= days) ++y;
  int yday = int(days - days_to_year(y));
  bool leap = leap_year(y);
  int m = 1;
  while (m < 12 && month_start(m + 1, leap) <= yday) ++m;
  tm.tm_year = int(y - 1900);
  tm.tm_yday = yday;
  tm.tm_mon = m - 1;
  tm.tm_mday = yday - month_start(m, leap) + 1;
  tm.tm_gmtoff = offset;
  tm.tm_zone = "";
  return tm;
}

// One change between standard and daylight time in a POSIX rule text.
struct Change {
  enum Kind { kZeroBased, kJulian, kMonthWeekDay } kind = kZeroBased;
  int day = 0, month = 0, week = 0;
  long secs = 0;    // time of day of the change, local time before it
  long offset = 0;  // seconds east of UTC of the time that ends with it
};

struct PosixZone {
  Change change[2];  // [0] starts daylight time, [1] ends it; offsets: standard, daylight
  bool dst = false;
};

// Up to three numbers "hh[:mm[:ss]]"; false when no digit leads.
bool parse_hms(const char *&p, long *hh, long *mm, long *ss) {
  if (!isdigit(static_cast<unsigned char>(*p))) return false;
  long *fields[] = {hh, mm, ss};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p[0] != ':' || !isdigit(static_cast<unsigned char>(p[1]))) break;
      ++p;
    }
    long v = 0;
    while (isdigit(static_cast<unsigned char>(*p))) v = std::min(v * 10 + (*p++ - '0'), 100000L);
    *fields[i] = v;
  }
  return true;
}

// A zone name: three or more letters, or "<...>" of letters, digits and signs.
bool parse_name(const char *&p) {
  const char *s = p;
  if (*s == '<') {
    const char *e = ++s;
    while (isalnum(static_cast<unsigned char>(*e)) || *e == '+' || *e == '-') ++e;
    if (*e != '>' || e - s < 3) return false;
    p = e + 1;
    return true;
  }
  while (isalpha(static_cast<unsigned char>(*s))) ++s;
  if (s - p < 3) return false;
  p = s;
  return true;
}

// "[+|-]hh[:mm[:ss]]" hours west of UTC, as seconds east; a sign is taken
// even when no number follows it.
bool parse_offset(const char *&p, long *east) {
  long sign = -1;
  if (*p == '+' || *p == '-') sign = *p++ == '-' ? 1 : -1;
  long hh = 0, mm = 0, ss = 0;
  if (!parse_hms(p, &hh, &mm, &ss)) return false;
  *east = sign * (std::min(hh, 24L) * 3600 + std::min(mm, 59L) * 60 + std::min(ss, 59L));
  return true;
}

// ",date[/time]" of one change; a missing rule is the United States' one.
bool parse_change(const char *&p, Change *c, bool start) {
  const char *s = p + (*p == ',');
  if (*s == 'J' || isdigit(static_cast<unsigned char>(*s))) {
    c->kind = *s == 'J' ? Change::kJulian : Change::kZeroBased;
    if (*s == 'J' && !isdigit(static_cast<unsigned char>(*++s))) return false;
    char *end;
    unsigned long d = std::strtoul(s, &end, 10);
    if (d > 365 || (c->kind == Change::kJulian && d == 0)) return false;
    c->day = int(d);
    s = end;
  } else if (*s == 'M') {
    // A bad rule keeps what was read of it (the C library's reading, too).
    c->kind = Change::kMonthWeekDay;
    int *fields[] = {&c->month, &c->week, &c->day};
    for (int i = 0; i < 3; ++i) {
      if (!isdigit(static_cast<unsigned char>(*++s))) return false;
      char *end;
      *fields[i] = int(std::min(std::strtoul(s, &end, 10), 65535UL));
      s = end;
      if (i < 2 && *s != '.') return false;
    }
    if (c->month < 1 || c->month > 12 || c->week < 1 || c->week > 5 || c->day > 6) return false;
  } else if (*s == '\0') {
    *c = {Change::kMonthWeekDay, 0, start ? 3 : 11, start ? 2 : 1, 0, c->offset};
  } else {
    return false;
  }
  if (*s != '\0' && *s != '/' && *s != ',') return false;
  c->secs = 2 * 3600;
  if (*s == '/') {
    if (*++s == '\0') return false;
    long sign = *s == '-' ? -1 : 1;
    s += sign < 0;
    long hh = 2, mm = 0, ss = 0;
    parse_hms(s, &hh, &mm, &ss);
    c->secs = sign * (hh * 3600 + mm * 60 + ss);
  }
  p = s;
  return true;
}

// What the C library makes of a rule text, its lenient readings included
// (a rule that does not parse leaves both changes at the year's start).
PosixZone parse_posix(const char *p) {
  PosixZone z;
  long standard = 0;
  if (!parse_name(p) || !parse_offset(p, &standard)) return z;
  z.change[0].offset = z.change[1].offset = standard;
  if (*p == '\0') return z;
  // Daylight time: an hour ahead unless its offset says otherwise; with no
  // usable name, UTC (as the C library reads it).
  z.dst = true;
  long daylight = 0;
  if (parse_name(p)) {
    daylight = standard + 3600;
    parse_offset(p, &daylight);
  }
  z.change[1].offset = daylight;
  if (parse_change(p, &z.change[0], true)) parse_change(p, &z.change[1], false);
  return z;
}

// UTC time of a change in year y.
int64_t change_time(const Change &c, long y) {
  int64_t t = y > 1970 ? days_to_year(y) * kDay : 0;
  bool leap = leap_year(y);
  switch (c.kind) {
    case Change::kJulian:
      t += (c.day - 1 + (c.day >= 60 && leap)) * kDay;
      break;
    case Change::kZeroBased:
      t += c.day * kDay;
      break;
    case Change::kMonthWeekDay: {
      int month = std::clamp(c.month, 1, 12);  // a bad rule's month
      int first = month_start(month, leap);
      int length = month_start(month + 1, leap) - first;
      t += first * kDay;
      int m1 = (month + 9) % 12 + 1;
      long yy0 = month <= 2 ? y - 1 : y, yy1 = yy0 / 100, yy2 = yy0 % 100;
      long dow = ((26 * m1 - 2) / 10 + 1 + yy2 + yy2 / 4 + yy1 / 4 - 2 * yy1) % 7;
      if (dow < 0) dow += 7;
      int d = int(c.day - dow);
      if (d < 0) d += 7;
      for (int i = 1; i < c.week && d + 7 < length; ++i) d += 7;
      t += d * kDay;
      break;
    }
  }
  return t - c.offset + c.secs;
}

struct tm posix_local(const PosixZone &z, int64_t t) {
  if (!z.dst) return split(t, z.change[0].offset);
  // The changes of the UTC year; into daylight time is given in standard
  // time and back in daylight time.
  long y = split(t, 0).tm_year + 1900L;
  int64_t on = change_time(z.change[0], y);
  int64_t off = change_time(z.change[1], y);
  bool dst = on > off ? (t < off || t >= on) : (t >= on && t < off);
  struct tm tm = split(t, z.change[dst].offset);
  tm.tm_isdst = dst;
  return tm;
}

// A compiled zone file (TZif): transitions, their kinds, leap seconds and
// the rule text for times after the last transition.
struct FileZone {
  std::vector<int64_t> times;
  std::vector<uint8_t> kinds;
  struct Kind {
    long offset;
    bool dst;
  };
  std::vector<Kind> kind_list;
  std::vector<std::pair<int64_t, long>> leaps;
  std::string rule;
  bool has_rule = false;
};

int64_t be(const unsigned char *p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return n == 4 ? int64_t(int32_t(uint32_t(v))) : int64_t(v);
}

// Reads the file's last data block (the 64-bit one when there is one).
bool parse_tzif(const std::string &data, FileZone *z) {
  auto bytes = [&](size_t at) { return reinterpret_cast<const unsigned char *>(data.data()) + at; };
  size_t at = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (data.size() < at + 44 || data.compare(at, 4, "TZif") != 0) return false;
    char version = data[at + 4];
    long n[6];  // utc/local flags, standard/wall flags, leaps, times, kinds, name bytes
    for (int i = 0; i < 6; ++i) n[i] = long(be(bytes(at + 20 + 4 * i), 4));
    if (n[3] < 0 || n[4] < 1 || n[4] > 256 || n[2] < 0 || n[5] < 0) return false;
    int width = pass == 0 ? 4 : 8;
    size_t size = n[3] * (width + 1) + n[4] * 6 + n[5] + n[2] * (width + 4) + n[1] + n[0];
    at += 44;
    if (data.size() < at + size) return false;
    if (pass == 0 && version >= '2') {
      at += size;
      continue;
    }
    for (long i = 0; i < n[3]; ++i) z->times.push_back(be(bytes(at + i * width), width));
    at += n[3] * width;
    for (long i = 0; i < n[3]; ++i) {
      if (*bytes(at + i) >= n[4]) return false;
      z->kinds.push_back(*bytes(at + i));
    }
    at += n[3];
    for (long i = 0; i < n[4]; ++i) z->kind_list.push_back({long(be(bytes(at + 6 * i), 4)), *bytes(at + 6 * i + 4) != 0});
    at += n[4] * 6 + n[5];
    for (long i = 0; i < n[2]; ++i)
      z->leaps.emplace_back(be(bytes(at + i * (width + 4)), width),
                            long(be(bytes(at + i * (width + 4) + width), 4)));
    at += n[2] * (width + 4) + n[1] + n[0];
    if (pass == 1 && at < data.size() && data[at] == '\n') {
      size_t end = data.find('\n', at + 1);
      if (end != std::string::npos) {
        z->rule = data.substr(at + 1, end - at - 1);
        z->has_rule = !z->rule.empty();
      }
    }
    return true;
  }
  return false;
}

struct tm file_local(const FileZone &z, int64_t t) {
  struct tm tm {};
  if (!z.times.empty() && t >= z.times.back() && z.has_rule) {
    tm = posix_local(parse_posix(z.rule.c_str()), t);
  } else {
    size_t kind = 0;
    if (z.times.empty() || t < z.times.front()) {
      while (kind < z.kind_list.size() && z.kind_list[kind].dst) ++kind;  // the first standard time
      if (kind == z.kind_list.size()) kind = 0;
    } else {
      size_t i = 1;
      while (i < z.times.size() && z.times[i] <= t) ++i;
      kind = z.kinds[i - 1];
    }
    tm = split(t, z.kind_list[kind].offset);
    tm.tm_isdst = z.kind_list[kind].dst;
  }
  // Leap seconds: a file that counts them shows the inserted second as :60.
  size_t i = z.leaps.size();
  while (i > 0 && t < z.leaps[i - 1].first) --i;
  if (i == 0) return tm;
  long correction = z.leaps[i - 1].second;
  int hit = 0;
  if (t == z.leaps[i - 1].first && correction > (i > 1 ? z.leaps[i - 2].second : 0)) {
    hit = 1;
    for (size_t j = i - 1; j > 0 && z.leaps[j].first == z.leaps[j - 1].first + 1 &&
                           z.leaps[j].second == z.leaps[j - 1].second + 1;
         --j)
      ++hit;
  }
  int dst = tm.tm_isdst;
  long offset = tm.tm_gmtoff;
  tm = split(t, offset - correction);
  tm.tm_gmtoff = offset;
  tm.tm_isdst = dst;
  tm.tm_sec += hit;
  return tm;
}

struct Zone {
  bool loaded = false;
  bool from_file = false;
  FileZone file;
  PosixZone posix;
};

Zone &zone() {
  static Zone z;
  return z;
}

Zone read_zone() {
  Zone z;
  z.loaded = true;
  const char *tz = getenv("TZ");
  if (tz && *tz == '\0') return z;  // explicitly UTC
  if (tz && *tz == ':') ++tz;
  std::string path = tz ? tz : "/etc/localtime";
  if (!path.empty() && path[0] != '/') {
    const char *dir = getenv("TZDIR");
    path = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + path;
  }
  std::string data = file_to_string(path.c_str());
  if (!data.empty() && parse_tzif(data, &z.file)) {
    z.from_file = true;
    return z;
  }
  z.file = {};
  if (tz && *tz) z.posix = parse_posix(tz);
  return z;
}

}  // namespace

void update_timezone() { zone() = read_zone(); }

struct tm local_time(time_t t) {
  Zone &z = zone();
  if (!z.loaded) z = read_zone();
  return z.from_file ? file_local(z.file, t) : posix_local(z.posix, t);
}
