// The one rule-line builder: every value is checked against its kind before
// it becomes rule text.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "firewall/firewall_internal.h"
#include "framework/platform/shutils.h"
#include "framework/platform/text/validate.h"

// Turns formats and values into checked rule lines and collects them, with the actions to run
// beside them, until take() hands over the finished set. RuleFile::format checks each value by its
// placeholder letter, and emit routes the result to the main, deferred or raw-table list. Between
// begin_record and end_record, rules, deferred lines and commands are held back, and one bad value
// discards them together. Deferred and raw-table lines reach the output only through their place_
// calls, which must come before take().
std::string num(long n) { return std::to_string(n); }

void fw_log(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  orvane_vlogsay("firewall", fmt, ap);
  va_end(ap);
}

// Makes stored text fit for a log line: a line feed becomes \x0a, and quotes and backslashes are
// written in hex too. The length test follows each append, so output is cut once it passes 80
// characters, never in the middle of an escape.
std::string printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
    if (out.size() > 80) return out + "...";
  }
  return out;
}

namespace {

// Spelled out for ASCII so that the locale cannot widen the accepted set.
bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Words are placed in the line without quotes, so spaces, quotes and line breaks must fail here.
bool is_word(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!(is_alnum(c) || c == '_' || c == '.' || c == ':' || c == '-')) return false;
  return true;
}

// Text between double quotes: iptables-restore would end the argument at a
// quote and read a backslash as an escape.
bool is_quotable(std::string_view s) {
  if (s.empty() || s.size() > 1024) return false;
  for (unsigned char c : s)
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') return false;
  return true;
}

// Targets and chain names come from the build itself; still, no line break or
// option-looking surprise may slip into the file through them.
bool is_target(std::string_view s) {
  if (s.empty()) return false;
  // A space is allowed because a target may carry its own options, as in "REJECT --reject-with
  // tcp-reset".
  for (char c : s)
    if (!(is_alnum(c) || c == '_' || c == '-' || c == ' ')) return false;
  return true;
}

// Returns null for a good value, otherwise the noun used in the log message.
const char *check(char kind, std::string_view v) {
  switch (kind) {
    case 'i':
      return sv_valid_ifname(v) ? nullptr : "interface name";
    case 'a':
      return sv_valid_ipaddr(v) ? nullptr : "address";
    case 'p':
      return sv_valid_port(v) ? nullptr : "port";
    case 'n':
      return sv_valid_uint(v) ? nullptr : "number";
    case 'w':
      return is_word(v) ? nullptr : "word";
    case 't':
      return is_target(v) ? nullptr : "target";
    case 'm':
      return sv_valid_hwaddr(v) ? nullptr : "MAC address";
    case 'c':
      return sv_valid_cidr(v) ? nullptr : "network";
    case 'k':
      return sv_valid_netmask(v) ? nullptr : "netmask";
    case 's':
      return sv_valid_ipaddr(v) || sv_valid_cidr(v) ? nullptr : "source";
    case 'q':
      return is_quotable(v) ? nullptr : "text";
  }
  // An unknown placeholder letter fails for any value, so a mistyped format never becomes a rule.
  return "value";
}

// The line as it would have read, for a log line.
std::string shown(const char *prefix, const char *fmt, RuleArgs args) {
  std::string out = prefix && *prefix ? std::string(prefix) + " " : "";
  auto arg = args.begin();
  for (const char *p = fmt; *p; ++p) {
    // Unlike format(), this must cope with the broken input being reported: a lone % at the end is
    // copied, and a placeholder without a value is left out.
    if (*p != '%' || !p[1]) {
      out += *p;
    } else if (*++p == '%') {
      out += '%';
    } else if (arg != args.end()) {
      out += printable(*arg++);
    }
  }
  return out;
}

}  // namespace

// Two passes over the placeholders: the first checks every value and sums
// the length, the second copies the pieces into room made once (a rule set
// has thousands of lines).
bool RuleFile::format(std::string &out, const char *fmt, RuleArgs args, std::string &why) {
  auto arg = args.begin();
  // Starts from the format's own length and is corrected for each placeholder. "lan2wan -j grp_%n"
  // has 17 characters; with "7" the result is 17 - 2 + 1 = 16.
  size_t length = std::strlen(fmt);
  for (const char *p = std::strchr(fmt, '%'); p; p = std::strchr(p + 2, '%')) {
    char kind = p[1];
    // Must return before the loop steps on by two, which would run past the terminating null.
    if (!kind) {
      why = "bad format";
      return false;
    }
    if (kind == '%') {
      --length;
      continue;
    }
    if (arg == args.end()) {
      why = "missing value";
      return false;
    }
    std::string_view v = *arg++;
    if (const char *bad = check(kind, v)) {
      why = v.empty() ? std::string("empty ") + bad
                      : std::string(bad) + " \"" + printable(v) + "\" is not valid";
      return false;
    }
    length = length - 2 + v.size();
  }
  char room[512];
  std::string big;
  // Lines of up to 512 characters are built on the stack; only longer ones need the heap.
  if (length > sizeof room) big.resize(length);
  char *start = length > sizeof room ? &big[0] : room, *dst = start;
  arg = args.begin();
  const char *p = fmt;
  // No checks are needed in this pass, but it must treat placeholders exactly as the first did, or
  // the writes would not match the computed length.
  for (const char *pct; (pct = std::strchr(p, '%'));) {
    std::memcpy(dst, p, size_t(pct - p));
    dst += pct - p;
    if (pct[1] == '%') {
      *dst++ = '%';
    } else {
      std::string_view v = *arg++;
      std::memcpy(dst, v.data(), v.size());
      dst += v.size();
    }
    p = pct + 2;
  }
  std::memcpy(dst, p, std::strlen(p));
  // The only change to out, so a refused line leaves the caller's text as it was.
  out.append(start, length);
  return true;
}

bool RuleFile::emit(std::vector<RuleLine> &dest, const char *prefix, const char *fmt,
                    RuleArgs args) {
  // After the first failure the rest of the record is ignored, so the reason kept is that of the
  // first bad value.
  if (in_record_ && !record_ok_) return false;
  std::string line;
  if (prefix && *prefix) {
    line.reserve(96);
    line += prefix;
    line += ' ';
  }
  std::string why;
  if (!format(line, fmt, args, why)) {
    // Inside a record the failure is only noted, and end_record reports it once for the whole
    // record; outside, the line is logged at once and the others go on.
    if (in_record_) {
      record_ok_ = false;
      record_why_ = why;
    } else {
      skip(std::string("rule skipped, ") + why + ": " + shown(prefix, fmt, args));
    }
    return false;
  }
  dest.push_back({std::move(line), in_record_ ? record_ : 0});
  return true;
}

std::string FwRuleset::text() const {
  std::string out;
  for (const RuleLine &l : lines) {
    out += l.text;
    out += '\n';
  }
  return out;
}

// Every piece between line ends is a line, a blank one after a final line
// end included (as the file shows it).
void RuleFile::raw(std::string_view lines) {
  // These lines bypass the value checks and the record buffers, so callers must pass finished
  // text.
  for (;;) {
    size_t nl = lines.find('\n');
    out_.lines.push_back({std::string(lines.substr(0, nl)), 0});
    if (nl == std::string_view::npos) break;
    lines.remove_prefix(nl + 1);
  }
}

bool RuleFile::emit_rule(const char *prefix, const char *fmt, RuleArgs args) {
  return emit(in_record_ ? record_lines_ : out_.lines, prefix, fmt, args);
}

// Takes no prefix, so the format has to hold the complete line. Within a record the line joins the
// deferred list only if end_record succeeds.
bool RuleFile::defer(const char *fmt, std::initializer_list<std::string_view> args) {
  return emit(in_record_ ? record_deferred_ : deferred_, nullptr, fmt, {args.begin(), args.end()});
}

void RuleFile::place_deferred() {
  for (RuleLine &l : deferred_) out_.lines.push_back(std::move(l));
  deferred_.clear();
}

bool RuleFile::raw_table_rule(const char *fmt, std::initializer_list<std::string_view> args) {
  // Set before the value check, so the table is written even if its only rule is refused.
  raw_table_ = true;
  return emit(raw_rules_, "-A PREROUTING", fmt, {args.begin(), args.end()});
}

void RuleFile::place_raw_table() {
  // The flag is cleared at the end, so a second call writes nothing unless another raw rule was
  // added.
  if (!raw_table_) return;
  raw("*raw\n:PREROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]");
  for (RuleLine &l : raw_rules_) out_.lines.push_back(std::move(l));
  raw("COMMIT");
  raw_rules_.clear();
  raw_table_ = false;
}

void RuleFile::act(FwAction a) {
  (in_record_ ? record_actions_ : out_.actions).push_back(std::move(a));
}

void RuleFile::run(std::vector<std::string> argv, bool silent) {
  act({silent ? FwAction::RunSilent : FwAction::Run, std::move(argv)});
}

void RuleFile::procnet(std::string path, std::string value) {
  act({FwAction::ProcNet, {std::move(path), std::move(value)}});
}

bool RuleFile::command(bool silent, const char *fmt,
                       std::initializer_list<std::string_view> list) {
  RuleArgs args{list.begin(), list.end()};
  if (in_record_ && !record_ok_) return false;
  std::string line, why;
  if (!format(line, fmt, args, why)) {
    if (in_record_) {
      record_ok_ = false;
      record_why_ = why;
    } else {
      skip(std::string("command skipped, ") + why + ": " + shown(nullptr, fmt, args));
    }
    return false;
  }
  // Split after formatting, so a value containing spaces, which %t and %q allow, becomes several
  // arguments.
  run(split_words(line), silent);
  return true;
}

// Goes to the output directly, as do the log, key and schedule actions below, so it stays even if
// the surrounding record is discarded.
void RuleFile::insmod(std::string list) { out_.actions.push_back({FwAction::Insmod, {std::move(list)}}); }

void RuleFile::vpn_modules() { out_.actions.push_back({FwAction::VpnModules, {}}); }

void RuleFile::log(std::string tag, std::string message) {
  out_.actions.push_back({FwAction::Log, {std::move(tag), std::move(message)}});
}

void RuleFile::set_key(std::string key, std::string value) {
  out_.actions.push_back({FwAction::SetKey, {std::move(key), std::move(value)}});
}

void RuleFile::schedule_files(std::string rule_state, std::string crontab) {
  out_.actions.push_back({FwAction::ScheduleFiles, {std::move(rule_state), std::move(crontab)}});
}

void RuleFile::begin_record(std::string what) {
  in_record_ = true;
  record_ok_ = true;
  // The index is taken before the push, so it is the position of the name added next; the record's
  // lines carry it. Records do not nest: a second begin clears whatever the first had buffered.
  record_ = static_cast<int>(out_.records.size());
  out_.records.push_back(std::move(what));
  record_why_.clear();
  record_lines_.clear();
  record_deferred_.clear();
  record_actions_.clear();
}

bool RuleFile::end_record() {
  in_record_ = false;
  if (!record_ok_) {
    // The record's name stays in the list, so the indexes of later records do not shift. The
    // buffers are left for the next begin_record to clear.
    skip(out_.records[size_t(record_)] + ": skipped, " + record_why_);
    return false;
  }
  for (RuleLine &l : record_lines_) out_.lines.push_back(std::move(l));
  for (RuleLine &l : record_deferred_) deferred_.push_back(std::move(l));
  for (FwAction &a : record_actions_) out_.actions.push_back(std::move(a));
  record_lines_.clear();
  record_deferred_.clear();
  record_actions_.clear();
  return true;
}

void RuleFile::skip(const std::string &message) {
  // A message is kept only the first time it occurs, so a fault met again in the same build is
  // reported once.
  if (noted_.insert(message).second) out_.skipped.push_back(message);
}

FwRuleset RuleFile::take() {
  FwRuleset out = std::move(out_);
  // A moved-from set has no guaranteed contents, so a new one is assigned. Deferred and raw lines
  // not yet placed are discarded, and messages already noted can be reported again in the next
  // build.
  out_ = FwRuleset();
  deferred_.clear();
  raw_rules_.clear();
  raw_table_ = false;
  noted_.clear();
  return out;
}
