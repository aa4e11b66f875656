// Validators: tables of values each one must accept and refuse, hostile
// ones included (newlines, quotes, shell syntax, path climbing, over-long).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/platform/text/validate.h"

namespace {

using Validator = bool (*)(std::string_view);

// Runs validators from one table: each row pairs a function with values it must accept and values
// it must refuse. Two tests walk those lists, and a third runs a shared list of hostile values
// through every row, so a validator added to the table is covered by all three. sv_valid_range and
// has_control_chars have their own tests, because the first takes bounds and the second answers
// true for bad text.
struct Table {
  const char *name;
  // Takes a string_view, so the length travels with the text and a NUL byte inside a value is
  // seen, not taken as its end.
  Validator check;
  // Must hold nothing from kHostile, since that list is run against every row and the two tests
  // would contradict each other.
  std::vector<std::string> good;
  std::vector<std::string> bad;
};

// Values no validator may accept.
const std::vector<std::string> kHostile = {
    "",         " ",        "\n",          "a\nb",       "1\n",       "$(reboot)", "`id`",
    "a;b",      "a b",      "'",           "\"",         "../etc",    "a/b",       "a|b",
    "a&b",      "a>b",      "\t1",         "1 ",         " 1",        std::string("1\0", 2),
    "\x7f",     "a\rb",     "${IFS}",      "a\\b",     std::string(301, '1'),
};

// Built once, on the first call, and then shared by reference; the tests only read it.
const std::vector<Table> &tables() {
  // Several values sit exactly on a limit. Interface names pass at 15 characters and fail at 16.
  // Hostname labels pass at 63 and fail at 64, and the whole name passes at 63 + 63 + 63 + 61
  // letters plus 3 dots = 253 but fails with one letter more. Leading zeros are refused in ports
  // and address parts, while uint takes "007". In crypt, the digest after the last '$' has 22
  // characters for $1$, 43 for $5$ and $y$, and 86 for $6$; the form without '$' has 13 in all.
  static const std::vector<Table> t = {
      {"ifname", sv_valid_ifname,
       {"eth0", "br0", "wlan0.1", "vlan2", "ppp0", "a", "tun_x-1", "abcdefghijklmno", "..."},
       {"abcdefghijklmnop", ".", "..", "eth0:1", "eth0/", "eth+", "et h0", "eth0\n", "-", "-eth0"}},
      {"ipaddr", sv_valid_ipaddr,
       {"0.0.0.0", "192.168.1.1", "255.255.255.255", "10.0.0.10", "1.2.3.4"},
       {"256.1.1.1", "1.2.3", "1.2.3.4.5", "01.2.3.4", "1.2.3.04", "+1.2.3.4", "1..2.3",
        "1.2.3.4.", ".1.2.3", "0x1.2.3.4", "1.2.3.-4", "1.2.3.4/24", "1234.1.1.1",
        "4294967296.0.0.1", "::1"}},
      {"ip6addr", sv_valid_ip6addr,
       {"::", "::1", "fe80::1", "2001:db8::a:b", "2001:0db8:0000:0000:0000:0000:0000:0001",
        "::ffff:192.0.2.1"},
       {"1.2.3.4", ":::", "2001:db8::g", "fe80::1%eth0", "2001:db8::/64", "1:2:3:4:5:6:7:8:9",
        "[::1]"}},
      {"netmask", sv_valid_netmask,
       {"255.255.255.0", "255.255.252.0", "0.0.0.0", "255.255.255.255", "128.0.0.0"},
       {"255.0.255.0", "255.255.255.1", "0.255.255.255", "255.255.255", "24"}},
      {"cidr", sv_valid_cidr,
       {"10.0.0.0/8", "192.168.1.0/24", "0.0.0.0/0", "1.2.3.4/32"},
       {"10.0.0.0/33", "10.0.0.0", "10.0.0.0/", "10.0.0.0/08", "10.0.0.0/-1", "/8",
        "10.0.0.0/8/8", "10.0.0.0/24 "}},
      {"cidr6", sv_valid_cidr6,
       {"2001:db8::/32", "::/0", "fe80::1/128"},
       {"2001:db8::/129", "2001:db8::", "1.2.3.0/24", "2001:db8::/032"}},
      {"hwaddr", sv_valid_hwaddr,
       {"00:11:22:33:44:55", "AA:bb:CC:dd:EE:ff"},
       {"00:11:22:33:44", "00:11:22:33:44:55:66", "00-11-22-33-44-55", "0:11:22:33:44:55",
        "00:11:22:33:44:5g", "001122334455", "00:11:22:33:44:55 "}},
      {"port", sv_valid_port,
       {"1", "80", "65535"},
       {"0", "65536", "-1", "+80", "8o", "100000", "80:90", "080", "010", "08080", "00"}},
      {"portrange", sv_valid_portrange,
       {"80", "1000:2000", "1000-2000", "22:22", "1:65535"},
       {"2000:1000", "0:10", "10:", ":10", "1:65536", "1:2:3", "1-2-3", "10 20", "07026:7027"}},
      {"hostname", sv_valid_hostname,
       {"router", "my-router", "a.b.c", "x1", "1a", "example.com", std::string(63, 'a'),
        std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
            std::string(61, 'd')},
       {"-router", "router-", "a..b", ".a", "a.", "under_score", std::string(64, 'a'),
        std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
            std::string(62, 'd'),
        "a.-b", "bücher"}},
      {"domain", sv_valid_domain,
       {"example.com", "example.com.", "lan", "home.arpa"},
       {".", "example..com", ".example.com", "a.b..", "ex ample.com"}},
      {"cron field", sv_valid_cron_field,
       {"*", "5", "0-59", "*/15", "1,2,3", "1-5/2", "mon-fri", "jan", "0,30"},
       {"*/0", "1-", "-1", ",", "1,,2", "**", "1/2/3", "monday", "999", "*/x"}},
      {"crypt", sv_valid_crypt,
       {"$1$abcdefgh$abcdefghijklmnopqrstuv", "$1$ab$abcdefghijklmnopqrstuv",
        "$5$salt$" + std::string(43, 'a'), "$5$rounds=5000$salt$" + std::string(43, 'b'),
        "$6$saltsalt$" + std::string(86, 'c'), "$y$j9T$salt$" + std::string(43, 'd'),
        "abcdefghijklm", "./ABCDEFGH012"},
       {"$1$abcdefghi$abcdefghijklmnopqrstuv", "$1$ab$abcdefghijklmnopqrstu",
        "$6$salt$" + std::string(85, 'c'), "$5$salt$" + std::string(42, 'a') + "!",
        "$2b$10$abcdefghijklmnopqrstuv", "abcdefghijkl", "abcdefghijklmn", "$y$$salt$" +
        std::string(43, 'd'), "$6$sa lt$" + std::string(86, 'c'), "$1$ab$abcdefghijklmnopqrstu\n",
        "*", "!"}},
      {"uint", sv_valid_uint,
       {"0", "42", "4294967295", "007"},
       {"4294967296", "-1", "+1", "1.0", "0x10", "99999999999"}},
      {"hex", sv_valid_hex,
       {"00", "deadBEEF", "0a0b"},
       {"0", "abc", "0x00", "zz", "de ad"}},
  };
  return t;
}

TEST(Validate, AcceptsGoodValues) {
  for (const Table &t : tables())
    for (const std::string &v : t.good) EXPECT_TRUE(t.check(v)) << t.name << ": \"" << v << "\"";
}

TEST(Validate, RefusesBadValues) {
  for (const Table &t : tables())
    for (const std::string &v : t.bad) EXPECT_FALSE(t.check(v)) << t.name << ": \"" << v << "\"";
}

// What makes a value hostile to all rows can differ from row to row. The run of 301 ones is too
// large for the numbers and too long for the names, and for hex its odd length is enough, as with
// the refused "abc".
TEST(Validate, EveryValidatorRefusesHostileValues) {
  for (const Table &t : tables())
    for (const std::string &v : kHostile) EXPECT_FALSE(t.check(v)) << t.name << ": \"" << v << "\"";
}

TEST(Validate, Range) {
  struct {
    const char *text;
    // Both bounds belong to the range: with 1 to 254, "1" and "254" pass, "0" and "255" fail. A
    // minus sign is only a matter of range, so "-1" passes from -5 to 5 and fails from 1 to 254.
    long low, high;
    bool want;
  } cases[] = {
      {"1", 1, 254, true},     {"254", 1, 254, true},  {"0", 1, 254, false},
      {"255", 1, 254, false},  {"", 1, 254, false},    {"12a", 1, 254, false},
      {"-1", 1, 254, false},   {"-1", -5, 5, true},    {"-6", -5, 5, false},
      {"-", -5, 5, false},     {" 5", 1, 254, false},  {"5\n", 1, 254, false},
      {"99999999999", 0, 2147483647, false},           {"2147483647", 0, 2147483647, true},
  };
  // The largest row, 99999999999, does not fit 32 bits and must be refused, not wrapped into the
  // range.
  for (const auto &c : cases)
    EXPECT_EQ(sv_valid_range(c.text, c.low, c.high), c.want) << c.text << " " << c.low << ".." << c.high;
}

TEST(Validate, ControlCharacters) {
  // A blank is not a control character, but a tab is.
  EXPECT_FALSE(has_control_chars("plain text with blanks"));
  EXPECT_FALSE(has_control_chars(""));
  for (const char *s : {"a\nb", "\t", "\r", "x\x1b[0m", "\x7f"}) EXPECT_TRUE(has_control_chars(s)) << s;
  // The length of 3 keeps the NUL in the string; built from the literal alone it would be just "a"
  // and the check would find nothing.
  EXPECT_TRUE(has_control_chars(std::string("a\0b", 3)));
}

}  // namespace
