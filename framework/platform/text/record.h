// Records: the words of a list value, each a fixed sequence of fields
// ("name:on:tcp:8080>192.168.1.50:80").  A record kind is read once, through
// a table of its fields (name, position, parser), into a struct that the
// renderers use; nothing downstream reads fields by position again.
//
//   struct Forward { std::string name; bool enabled; Proto proto; ... };
//   const Field<Forward> kForwardFields[] = {
//       {"name", 0, text_field<&Forward::name>},
//       {"enable", 1, flag_field<&Forward::enabled>},
//       {"from port", 3, port_field<&Forward::from_port>},
//       ...};
//   for (const Forward &f : parse_records<Forward>(nvram_safe_get("forward_port"),
//                                                  " ", ":>", kForwardFields, "forward_port"))
//
// A record with a missing or bad field is skipped with one log line that
// names the record and the field (and, through skipped, reported to the
// renderer's caller); the rest of the list is still read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/net/addr.h"
#include "framework/platform/text/rendered.h"

template <class Rec>
struct Field {
  const char *name;  // as it appears in the log line
  int index;         // position in the record, from 0
  // Reads the field's text into the record; false: the record is bad.
  bool (*parse)(std::string_view text, Rec &out);
  // A missing field leaves the member as it is (its default) instead of
  // making the record bad.
  bool optional = false;
};

// Why a record was skipped: its position in the list, its text, the field.
struct RecordIssue {
  int position = 0;      // 0-based position of the word in the list
  std::string record;    // the record's text
  std::string field;     // the name of the field that was missing or bad
  std::string message() const;  // "record 2 (a:b:c): bad port"
};

namespace record_detail {
// The fields of record split at any of delimiters, empty ones kept.
std::vector<std::string_view> split(std::string_view record, std::string_view delimiters);
// The words of list split at any of separators, empty ones dropped.
std::vector<std::string_view> words(std::string_view list, std::string_view separators);
// Logs "<what>: skipped <issue.message()>".
void log_issue(const char *what, const RecordIssue &issue);

template <class T>
struct member_of;
template <class C, class M>
struct member_of<M C::*> {
  using record = C;
  using type = M;
};
}  // namespace record_detail

// One record.  Returns null, with issue filled in (its position left 0), when
// a field is missing or bad.
template <class Rec, size_t N>
std::optional<Rec> parse_record(std::string_view record, std::string_view delimiters,
                                const Field<Rec> (&fields)[N], RecordIssue *issue = nullptr) {
  std::vector<std::string_view> parts = record_detail::split(record, delimiters);
  Rec out{};
  for (const Field<Rec> &f : fields) {
    bool present = f.index >= 0 && static_cast<size_t>(f.index) < parts.size();
    if (!present && f.optional) continue;
    if (!present || !f.parse(parts[static_cast<size_t>(f.index)], out)) {
      if (issue) *issue = RecordIssue{0, std::string(record), f.name};
      return std::nullopt;
    }
  }
  return out;
}

// Every good record of list, in order.  Each bad one is logged under what
// and, when skipped is given, appended to it.
template <class Rec, size_t N>
std::vector<Rec> parse_records(std::string_view list, std::string_view separators,
                               std::string_view delimiters, const Field<Rec> (&fields)[N],
                               const char *what, std::vector<RecordIssue> *skipped = nullptr) {
  std::vector<Rec> out;
  int position = 0;
  for (std::string_view word : record_detail::words(list, separators)) {
    RecordIssue issue;
    if (std::optional<Rec> r = parse_record(word, delimiters, fields, &issue)) {
      out.push_back(std::move(*r));
    } else {
      issue.position = position;
      record_detail::log_issue(what, issue);
      if (skipped) skipped->push_back(std::move(issue));
    }
    position++;
  }
  return out;
}

// The same for a renderer, which never logs: each bad record becomes one
// skip of rendered ("<what>: skipped <issue>"), and only the first limit
// words of list are read (a stored count never makes more records than are
// stored).
template <class Rec, size_t N>
std::vector<Rec> parse_records(std::string_view list, std::string_view separators,
                               std::string_view delimiters, const Field<Rec> (&fields)[N],
                               const char *what, Rendered &rendered, size_t limit = SIZE_MAX) {
  std::vector<Rec> out;
  std::vector<std::string_view> words = record_detail::words(list, separators);
  for (size_t i = 0; i < words.size() && i < limit; i++) {
    RecordIssue issue;
    if (std::optional<Rec> r = parse_record(words[i], delimiters, fields, &issue)) {
      out.push_back(std::move(*r));
    } else {
      issue.position = static_cast<int>(i);
      rendered.skip(std::string(what) + ": skipped " + issue.message());
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Field parsers.  Each reads one kind of value strictly; a value that
// parses can go into any rule, file or argument vector.

// A port 1-65535, decimal, no leading zero.
bool parse_port(std::string_view text, uint16_t *out);
// A port or a range "low:high" / "low-high" with low <= high; a single port
// gives low == high.
struct PortRange {
  uint16_t low = 0, high = 0;
  std::string text(char separator = ':') const;  // "80" or "80:90"
};
bool parse_port_range(std::string_view text, PortRange *out);
// A decimal number from low to high, no sign, no leading zero.
bool parse_int_in(std::string_view text, long low, long high, long *out);
// "on"/"off" (also "1"/"0").
bool parse_flag(std::string_view text, bool *out);
// A transport protocol word.
enum class Proto { Tcp, Udp, Both };
bool parse_proto(std::string_view text, Proto *out);  // "tcp", "udp", "both"

// Field-table adapters: text_field<&Rec::member> and so on.
template <auto M>
bool text_field(std::string_view s, typename record_detail::member_of<decltype(M)>::record &r) {
  r.*M = std::string(s);
  return true;
}
template <auto M>
bool flag_field(std::string_view s, typename record_detail::member_of<decltype(M)>::record &r) {
  return parse_flag(s, &(r.*M));
}
template <auto M>
bool port_field(std::string_view s, typename record_detail::member_of<decltype(M)>::record &r) {
  return parse_port(s, &(r.*M));
}
template <auto M>
bool port_range_field(std::string_view s,
                      typename record_detail::member_of<decltype(M)>::record &r) {
  return parse_port_range(s, &(r.*M));
}
template <auto M>
bool proto_field(std::string_view s, typename record_detail::member_of<decltype(M)>::record &r) {
  return parse_proto(s, &(r.*M));
}
template <auto M>
bool ipv4_field(std::string_view s, typename record_detail::member_of<decltype(M)>::record &r) {
  std::optional<Ipv4> a = Ipv4::parse(s);
  if (a) r.*M = *a;
  return a.has_value();
}
template <auto M>
bool prefix4_field(std::string_view s, typename record_detail::member_of<decltype(M)>::record &r) {
  std::optional<Prefix4> p = Prefix4::parse(s, true);
  if (p) r.*M = *p;
  return p.has_value();
}
template <auto M, long Low, long High>
bool int_field(std::string_view s, typename record_detail::member_of<decltype(M)>::record &r) {
  long n;
  if (!parse_int_in(s, Low, High, &n)) return false;
  r.*M = static_cast<typename record_detail::member_of<decltype(M)>::type>(n);
  return true;
}
