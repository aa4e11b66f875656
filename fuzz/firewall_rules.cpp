// The firewall's one rule-line builder: every configuration value reaches
// the rule file or a command only through a placeholder of its kind.  A line
// it writes is one line of single-token values that iptables-restore cannot
// read as anything else; a record with one bad value leaves nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "firewall/firewall_internal.h"
#include "framework/platform/text/words.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// Formats as the renderers write them; each takes three values at most.
const char *const kFormats[] = {
    "-i %i -p tcp --dport %p -j %t",
    "-s %s -d %a -j DNAT --to-destination %a:%p",
    "-m mac --mac-source %m -j %t",
    "-d %c -o %i -j %t",
    "-p %w -m %w --dport %p -j %t",
    "-m limit --limit %n/min -j %t",
    "-s %a/%k -j %t",
    "-i %i -j ACCEPT %% %n",
    "%w -o %i -j %t",
    "-m comment --comment \"%q\" -j %t",
};
const char *const kCommands[] = {
    "ifconfig %i %a netmask %k up",
    "ifconfig %i:%n %a netmask 255.255.255.255 up",
    "vconfig set_egress_map %i 0 %n",
};

// Bytes a value of any kind but a target may hold: nothing iptables-restore
// or a shell would read as a quote, an escape, a comment or a separator.
constexpr std::string_view kValueBytes =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._:/-";

std::string pick(FuzzedDataProvider &in) { return in.ConsumeRandomLengthString(24); }

// The kinds of a format, in order.
std::string kinds_of(const char *fmt) {
  std::string kinds;
  for (const char *p = fmt; *p; ++p)
    if (*p == '%' && p[1]) {
      if (p[1] != '%') kinds += p[1];
      ++p;
    }
  return kinds;
}

void check_values(const std::string &kinds, const std::vector<std::string> &values, bool ok) {
  if (!ok) return;
  for (size_t i = 0; i < kinds.size() && i < values.size(); i++) {
    const std::string &v = values[i];
    FUZZ_CHECK(!v.empty(), v);
    if (kinds[i] == 't') {
      FUZZ_CHECK(v.find_first_of("\n\r\"'\\#") == std::string::npos, v);
      continue;
    }
    if (kinds[i] == 'q') {
      // Between double quotes: nothing that ends them or escapes.
      for (unsigned char c : v) FUZZ_CHECK(c >= 0x20 && c < 0x7f && c != '"' && c != '\\', v);
      continue;
    }
    FUZZ_CHECK(v.find_first_not_of(kValueBytes) == std::string::npos, v);
    // Only a word may look like an option; no address, name or number does.
    if (kinds[i] != 'w') FUZZ_CHECK(v[0] != '-', v);
  }
}

// The rule file as it stands, the deferred rules placed at its end (on a
// copy, so that the builder under test keeps them), and the actions.
struct Snapshot {
  std::string text;
  size_t actions = 0;
  bool operator==(const Snapshot &o) const { return text == o.text && actions == o.actions; }
};
Snapshot snapshot(const RuleFile &rf) {
  RuleFile copy = rf;
  copy.place_deferred();
  return {copy.result().text(), copy.result().actions.size()};
}

void check_line(const std::string &before, const std::string &after, bool ok) {
  if (!ok) {
    FUZZ_CHECK(after == before, after);
    return;
  }
  FUZZ_CHECK(after.size() > before.size() && after.compare(0, before.size(), before) == 0, after);
  std::string line = after.substr(before.size());
  FUZZ_CHECK(line.back() == '\n' && line.find('\n') == line.size() - 1, line);
  for (char c : line.substr(0, line.size() - 1))
    FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, line);
}

void one_rule(RuleFile &rf, FuzzedDataProvider &in) {
  const char *fmt = in.PickValueInArray(kFormats);
  std::vector<std::string> v = {pick(in), pick(in), pick(in)};
  std::string before = rf.result().text();
  bool ok = rf.rule("-A FORWARD", fmt, {v[0], v[1], v[2]});
  check_values(kinds_of(fmt), v, ok);
  check_line(before, rf.result().text(), ok);
}

void one_command(RuleFile &rf, FuzzedDataProvider &in) {
  const char *fmt = in.PickValueInArray(kCommands);
  std::vector<std::string> v = {pick(in), pick(in), pick(in)};
  size_t before = rf.result().actions.size();
  bool ok = rf.command(false, fmt, {v[0], v[1], v[2]});
  check_values(kinds_of(fmt), v, ok);
  FUZZ_CHECK(rf.result().actions.size() == before + (ok ? 1 : 0), fmt);
  if (!ok) return;
  // One argv word per word of the format: no value splits or merges words.
  FUZZ_CHECK(rf.result().actions.back().args.size() == split_words(fmt).size(), fmt);
}

// A record lands whole or not at all.
void one_record(RuleFile &rf, FuzzedDataProvider &in) {
  const Snapshot before = snapshot(rf);
  const size_t lines = rf.result().lines.size();
  rf.begin_record("fuzz record");
  const int id = static_cast<int>(rf.result().records.size()) - 1;
  bool all = true;
  int n = in.ConsumeIntegralInRange(1, 3);
  for (int i = 0; i < n; i++) {
    std::vector<std::string> v = {pick(in), pick(in), pick(in)};
    const char *fmt = in.PickValueInArray(kFormats);
    switch (in.ConsumeIntegralInRange(0, 2)) {
      case 0: all = rf.rule("-A", fmt, {v[0], v[1], v[2]}) && all; break;
      case 1: all = rf.defer(fmt, {v[0], v[1], v[2]}) && all; break;
      default: all = rf.command(false, in.PickValueInArray(kCommands), {v[0], v[1], v[2]}) && all;
    }
  }
  bool landed = rf.end_record();
  FUZZ_CHECK(landed == all, before.text);
  if (!landed) {
    FUZZ_CHECK(snapshot(rf) == before, before.text);
    return;
  }
  // Its lines carry its id, so that a load can leave it out whole.
  const auto &now = rf.result().lines;
  for (size_t i = lines; i < now.size(); i++) FUZZ_CHECK(now[i].record == id, now[i].text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  RuleFile rf;
  for (int i = 0; i < 8 && in.remaining_bytes() > 0; i++) {
    switch (in.ConsumeIntegralInRange(0, 2)) {
      case 0: one_rule(rf, in); break;
      case 1: one_command(rf, in); break;
      default: one_record(rf, in);
    }
  }
  return 0;
}
