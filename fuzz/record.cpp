// The field-table record parser: list values whose words are records
// ("name:on:tcp:8080>192.168.1.50:80"), read once into a struct.  What it
// accepts must turn back into the very field texts it read, so a renderer
// using the struct writes nothing the value did not say.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/net/addr.h"
#include "framework/platform/text/record.h"
#include "framework/platform/text/validate.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// Each default shows in a record whose field was left out; note's "none" is what check_good
// expects when a word has no ninth field.
struct Rec {
  std::string name;
  bool on = false;
  Proto proto = Proto::Tcp;
  PortRange ports;
  uint16_t port = 0;
  Ipv4 address;
  Prefix4 network;
  int count = 0;
  std::string note = "none";
};

// The number is the field's place in the split word, counted from 0, so "a:on:tcp:80" puts "tcp"
// at 2. The closing true lets note be absent.
const Field<Rec> kFields[] = {
    {"name", 0, text_field<&Rec::name>},
    {"enable", 1, flag_field<&Rec::on>},
    {"protocol", 2, proto_field<&Rec::proto>},
    {"ports", 3, port_range_field<&Rec::ports>},
    {"port", 4, port_field<&Rec::port>},
    {"address", 5, ipv4_field<&Rec::address>},
    {"network", 6, prefix4_field<&Rec::network>},
    {"count", 7, int_field<&Rec::count, 0, 100>},
    {"note", 8, text_field<&Rec::note>, true},
};

constexpr std::string_view kSeparators = " ";
constexpr std::string_view kDelimiters = ":>";

// Splits the word again and compares each field but the protocol with the text made from the
// parsed value, so leading zeros or a wrong offset would show.
void check_good(const Rec &r, std::string_view word) {
  std::vector<std::string_view> f = record_detail::split(word, kDelimiters);
  FUZZ_CHECK(f.size() >= 8, word);
  FUZZ_CHECK(r.name == f[0], word);
  FUZZ_CHECK(r.name.find_first_of(" :>") == std::string::npos, word);
  FUZZ_CHECK(f[1] == (r.on ? "on" : "off") || f[1] == (r.on ? "1" : "0"), word);
  FUZZ_CHECK(r.ports.low >= 1 && r.ports.low <= r.ports.high, word);
  // Spelling out both ends also takes "80-80", whatever text() writes for equal ends.
  FUZZ_CHECK(f[3] == r.ports.text(':') || f[3] == r.ports.text('-') ||
                 f[3] == std::to_string(r.ports.low) + ":" + std::to_string(r.ports.high) ||
                 f[3] == std::to_string(r.ports.low) + "-" + std::to_string(r.ports.high),
             word);
  FUZZ_CHECK(r.port >= 1 && f[4] == std::to_string(r.port), word);
  FUZZ_CHECK(f[5] == r.address.text(), word);
  FUZZ_CHECK(f[6] == r.network.text() || std::string(f[6]) + "/32" == r.network.text(), word);
  FUZZ_CHECK(r.count >= 0 && r.count <= 100 && f[7] == std::to_string(r.count), word);
  FUZZ_CHECK(f.size() > 8 ? r.note == f[8] : r.note == "none", word);
}

// The field parsers and the validators accept the same texts.
void check_agreement(std::string_view t) {
  // May stay unset, since just the verdicts are compared.
  uint16_t port;
  FUZZ_CHECK(parse_port(t, &port) == sv_valid_port(t), t);
  PortRange range;
  FUZZ_CHECK(parse_port_range(t, &range) == sv_valid_portrange(t), t);
  FUZZ_CHECK(Ipv4::parse(t).has_value() == sv_valid_ipaddr(t), t);
  FUZZ_CHECK(Prefix4::parse(t).has_value() == sv_valid_cidr(t), t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view list(reinterpret_cast<const char *>(data), size);
  std::vector<RecordIssue> skipped;
  std::vector<Rec> good = parse_records(list, kSeparators, kDelimiters, kFields, "fuzz", &skipped);
  std::vector<std::string_view> words = record_detail::words(list, kSeparators);
  // Each word is either kept or skipped once; none vanishes or counts twice.
  FUZZ_CHECK(good.size() + skipped.size() == words.size(), list);
  // Two cursors walk the results in word order. With words 0 to 2 and a skip at position 1,
  // good[0] pairs with word 0 and good[1] with word 2.
  size_t g = 0, s = 0;
  for (size_t i = 0; i < words.size(); i++) {
    if (s < skipped.size() && skipped[s].position == static_cast<int>(i)) {
      FUZZ_CHECK(skipped[s].record == words[i], list);
      bool named = false;
      // The issue must name a field of the table, not text from the input.
      for (const auto &f : kFields) named = named || skipped[s].field == f.name;
      FUZZ_CHECK(named, skipped[s].field);
      s++;
      continue;
    }
    FUZZ_CHECK(g < good.size(), list);
    check_good(good[g++], words[i]);
  }
  // Fields of skipped words are compared too, which brings in the texts the parsers refuse.
  for (std::string_view w : words)
    for (std::string_view f : record_detail::split(w, kDelimiters)) check_agreement(f);
  return 0;
}
