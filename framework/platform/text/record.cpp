/*
 * Cuts text records into fields or words and turns single fields into checked numbers, ports, port
 * ranges, flags and protocols. The splitters return views into the caller's text, which must
 * outlive them. The parsers return false for bad text and write *out only on success, so a
 * caller's earlier value survives a failure. Ports and port ranges go through parse_int_in() and
 * so share its rules on digits.
 */
#include "framework/platform/text/record.h"

#include "framework/platform/text/log.h"

// position counts from 0, the message from 1.
std::string RecordIssue::message() const {
  return "record " + std::to_string(position + 1) + " (" + record + "): bad " + field;
}

namespace record_detail {

namespace {

// A byte set for a few delimiters: looked up per byte, where find_first_of
// would search the delimiters again for every byte.
struct ByteSet {
  bool has[256] = {};
  explicit ByteSet(std::string_view chars) {
    // char may be signed; without the cast a byte above 127 would become a negative index.
    for (char c : chars) has[static_cast<unsigned char>(c)] = true;
  }
  bool operator()(char c) const { return has[static_cast<unsigned char>(c)]; }
};

}  // namespace

// Keeps empty fields, so that later ones hold their place: with "," as delimiter "a,,b" gives "a",
// "" and "b", and an empty record gives one empty field.
std::vector<std::string_view> split(std::string_view record, std::string_view delimiters) {
  ByteSet delim(delimiters);
  std::vector<std::string_view> out;
  out.reserve(8);
  size_t start = 0;
  for (size_t i = 0; i < record.size(); ++i)
    if (delim(record[i])) {
      out.push_back(record.substr(start, i - start));
      start = i + 1;
    }
  out.push_back(record.substr(start));
  return out;
}

// Unlike split(), drops empty pieces: a list of nothing but separators gives no words.
std::vector<std::string_view> words(std::string_view list, std::string_view separators) {
  ByteSet sep(separators);
  std::vector<std::string_view> out;
  size_t i = 0, n = list.size();
  while (i < n) {
    while (i < n && sep(list[i])) ++i;
    size_t start = i;
    while (i < n && !sep(list[i])) ++i;
    if (i > start) out.push_back(list.substr(start, i - start));
  }
  return out;
}

void log_issue(const char *what, const RecordIssue &issue) {
  orvane_loginfo(what, "skipped %s", issue.message().c_str());
}

}  // namespace record_detail

bool parse_int_in(std::string_view text, long low, long high, long *out) {
  if (text.empty() || text.size() > 18) return false;
  // "0" passes, "007" does not: a number has one accepted spelling.
  if (text.size() > 1 && text[0] == '0') return false;
  // Wide enough for 18 digits on every target (long is 32 bits on MIPS32).
  long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return false;
  *out = static_cast<long>(n);
  return true;
}

bool parse_port(std::string_view text, uint16_t *out) {
  long n;
  if (!parse_int_in(text, 1, 65535, &n)) return false;
  *out = static_cast<uint16_t>(n);
  return true;
}

// "80" gives 80 to 80 and "80:90" or "80-90" gives 80 to 90; "90-80" fails on its order and "80:"
// on its empty end.
bool parse_port_range(std::string_view text, PortRange *out) {
  size_t sep = text.find_first_of(":-");
  PortRange r;
  if (sep == std::string_view::npos) {
    if (!parse_port(text, &r.low)) return false;
    r.high = r.low;
  } else if (!parse_port(text.substr(0, sep), &r.low) ||
             !parse_port(text.substr(sep + 1), &r.high) || r.low > r.high) {
    return false;
  }
  *out = r;
  return true;
}

std::string PortRange::text(char separator) const {
  std::string s = std::to_string(low);
  if (high != low) s += separator + std::to_string(high);
  return s;
}

bool parse_flag(std::string_view text, bool *out) {
  // Only these exact spellings count: "ON" and "true" fail.
  if (text == "on" || text == "1") return *out = true, true;
  if (text == "off" || text == "0") return *out = false, true;
  return false;
}

bool parse_proto(std::string_view text, Proto *out) {
  if (text == "tcp") return *out = Proto::Tcp, true;
  if (text == "udp") return *out = Proto::Udp, true;
  if (text == "both") return *out = Proto::Both, true;
  return false;
}
