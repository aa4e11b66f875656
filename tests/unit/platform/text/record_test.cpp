// The record parser and its field parsers: a table of records against the
// struct they give, and the log line of each skipped one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/platform/text/record.h"

namespace {

// Parses delimited records into this sample struct through a table of field descriptions, so that
// each kind of field parser is used once. parse_record handles one record and names the field that
// failed; parse_records handles a list, keeps the good records and reports the others either as
// RecordIssue values or as text in a Rendered. The tests check both sides: the values stored and
// the exact wording of a skip.
struct Forward {
  std::string name;
  bool enabled = false;
  Proto proto = Proto::Tcp;
  PortRange from;
  Ipv4 to;
  uint16_t to_port = 0;
  int weight = 0;
};

const Field<Forward> kFields[] = {
    {"name", 0, text_field<&Forward::name>},
    {"enable", 1, flag_field<&Forward::enabled>},
    {"protocol", 2, proto_field<&Forward::proto>},
    {"from port", 3, port_range_field<&Forward::from>},
    {"address", 4, ipv4_field<&Forward::to>},
    {"to port", 5, port_field<&Forward::to_port>},
    {"weight", 6, int_field<&Forward::weight, 0, 10>, true},
};

TEST(Record, ParsesEveryFieldKind) {
  // Both ':' and '>' split, which gives seven pieces, 0 to 6. A port range inside a record
  // therefore has to use '-'.
  auto r = parse_record("web:on:both:8080-8090>192.168.1.5:80:7", ":>", kFields);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "web");
  EXPECT_TRUE(r->enabled);
  EXPECT_EQ(r->proto, Proto::Both);
  // The range went in with '-' and comes out with ':'.
  EXPECT_EQ(r->from.text(), "8080:8090");
  EXPECT_EQ(r->to.text(), "192.168.1.5");
  EXPECT_EQ(r->to_port, 80);
  EXPECT_EQ(r->weight, 7);
}

TEST(Record, NamesTheFieldThatIsBad) {
  struct Case {
    const char *record, *field;
  } cases[] = {
      {"web:maybe:tcp:80>10.0.0.1:80", "enable"},
      {"web:on:icmp:80>10.0.0.1:80", "protocol"},
      {"web:on:tcp:080>10.0.0.1:80", "from port"},  // octal to iptables
      {"web:on:tcp:90:80>10.0.0.1:80", "address"},  // ':' splits the range
      {"web:on:tcp:90-80>10.0.0.1:80", "from port"},
      {"web:on:tcp:80>10.0.0.01:80", "address"},
      {"web:on:tcp:80>10.0.0.1:65536", "to port"},
      {"web:on:tcp:80>10.0.0.1", "to port"},  // missing
      {"web:on:tcp:80>10.0.0.1:80:11", "weight"},
  };
  for (const Case &c : cases) {
    RecordIssue issue;
    EXPECT_FALSE(parse_record(c.record, ":>", kFields, &issue)) << c.record;
    EXPECT_EQ(issue.field, c.field) << c.record;
    EXPECT_EQ(issue.record, c.record);
  }
}

TEST(Record, ListKeepsGoodRecordsAndReportsTheRest) {
  // The two blanks after the first record count as one separator, so the bad one is number 2 and
  // not 3.
  std::vector<RecordIssue> skipped;
  auto list = parse_records<Forward>("a:on:tcp:1>10.0.0.1:1  b:on:tcp:0>10.0.0.1:1 c:off:udp:3>10.0.0.3:3",
                                     " ", ":>", kFields, "test", &skipped);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "a");
  EXPECT_EQ(list[1].name, "c");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].message(), "record 2 (b:on:tcp:0>10.0.0.1:1): bad from port");
}

// A renderer's form: skips instead of log lines, and a stored count never
// reads more words than it says.
TEST(Record, ListIntoRenderedSkipsWithLimit) {
  // The limit of 2 counts words read, not records kept: the first is bad, the second is kept, and
  // the third is never reached although it is valid.
  Rendered r;
  auto list = parse_records<Forward>("b:on:tcp:0>10.0.0.1:1 a:on:tcp:1>10.0.0.1:1 c:off:udp:3>10.0.0.3:3",
                                     " ", ":>", kFields, "test", r, 2);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "a");
  EXPECT_EQ(r.skipped, std::vector<std::string>{"test: skipped record 1 (b:on:tcp:0>10.0.0.1:1): bad from port"});
}

TEST(Record, NumbersAreStrict) {
  long n;
  EXPECT_TRUE(parse_int_in("0", 0, 9, &n));
  // "10" is a number but above the high bound of 9, and the last one does not fit a long; both
  // must fail, not be cut or wrapped.
  for (const char *bad : {"", "-1", "+1", "01", " 1", "1 ", "10", "1e3", "99999999999999999999"})
    EXPECT_FALSE(parse_int_in(bad, 0, 9, &n)) << bad;
}

}  // namespace
