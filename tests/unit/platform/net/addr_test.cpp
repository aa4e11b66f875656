// Address values: strict parsing, to-text, and the arithmetic of prefixes.
#include <gtest/gtest.h>

#include "framework/platform/net/addr.h"

namespace {

TEST(Addr, Ipv4ParsesStrictly) {
  // The first octet lands in the top byte: 192, 168, 1, 1 are c0, a8, 01, 01.
  EXPECT_EQ(Ipv4::parse("192.168.1.1")->value, 0xc0a80101u);
  EXPECT_EQ(Ipv4::parse("0.0.0.0")->text(), "0.0.0.0");
  for (const char *bad : {"", "1.2.3", "1.2.3.4.5", "1.2.3.256", "01.2.3.4", "1.2.3.4 ", " 1.2.3.4",
                          "1.2.3.-4", "1..3.4", "a.b.c.d", "1.2.3.4\n"})
    EXPECT_FALSE(Ipv4::parse(bad)) << bad;
}

TEST(Addr, Ipv4TextRoundTrips) {
  for (const char *a : {"0.0.0.0", "1.2.3.4", "10.0.100.7", "99.100.9.255", "255.255.255.255"})
    EXPECT_EQ(Ipv4::parse(a)->text(), a);
}

TEST(Addr, MacBytes) {
  unsigned char b[6];
  ASSERT_TRUE(parse_mac("00:1A:2b:3c:4D:ff", b));
  // Both strings are built with an explicit length because the first byte is zero and would end a
  // C string at once.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(b), 6), std::string("\x00\x1a\x2b\x3c\x4d\xff", 6));
  ASSERT_TRUE(parse_mac("0:1:a:b:c:d", b));  // one digit a field
  EXPECT_EQ(b[5], 0x0d);
  for (const char *bad : {"", "00:11:22:33:44", "00:11:22:33:44:55:", "00:11:22:33:44:555",
                          "00-11-22-33-44-55", "00:11:22:33:44:5g", "00:11:22::44:55",
                          " 00:11:22:33:44:55"})
    EXPECT_FALSE(parse_mac(bad, b)) << bad;
}

TEST(Addr, MasksAndPrefixes) {
  EXPECT_EQ(Ipv4::mask(24).text(), "255.255.255.0");
  EXPECT_EQ(Ipv4::mask(0).text(), "0.0.0.0");
  EXPECT_EQ(Ipv4::mask(32).text(), "255.255.255.255");
  // 252 is 11111100 in binary, so the length is 8 + 8 + 6 = 22.
  EXPECT_EQ(Ipv4::parse("255.255.252.0")->mask_length(), 22);
  // A mask with a gap has no length. The answer is -1 because 0 is the valid length of 0.0.0.0.
  EXPECT_EQ(Ipv4::parse("255.0.255.0")->mask_length(), -1);

  auto p = Prefix4::parse("192.168.1.77/24");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->network().text(), "192.168.1.0");
  EXPECT_EQ(p->broadcast().text(), "192.168.1.255");
  // Parsing keeps the .77 instead of clearing it, so text() can give back the input; network()
  // does the masking.
  EXPECT_TRUE(p->host_bits_set());
  EXPECT_TRUE(p->contains(*Ipv4::parse("192.168.1.200")));
  EXPECT_FALSE(p->contains(*Ipv4::parse("192.168.2.1")));
  EXPECT_EQ(p->text(), "192.168.1.77/24");
  EXPECT_FALSE(Prefix4::parse("10.0.0.0/33"));
  EXPECT_FALSE(Prefix4::parse("10.0.0.0/08"));
  EXPECT_FALSE(Prefix4::parse("10.0.0.0"));
  // With true as the second argument a bare address is taken as a /32; without it, as in the line
  // above, the missing length is an error.
  EXPECT_EQ(Prefix4::parse("10.0.0.1", true)->length, 32);
  // The mask becomes 16 and the host part 2.3 stays.
  EXPECT_EQ(Prefix4::from_netmask(*Ipv4::parse("10.1.2.3"), *Ipv4::parse("255.255.0.0"))->text(),
            "10.1.2.3/16");
}

TEST(Addr, Ipv6) {
  auto a = Ipv6::parse("2001:DB8:0:0::1");
  ASSERT_TRUE(a);
  // The text form is lower case with the run of zero groups shortened to "::", whatever the input
  // looked like.
  EXPECT_EQ(a->text(), "2001:db8::1");
  EXPECT_TRUE(Ipv6::parse("fe80::1")->link_local());
  EXPECT_FALSE(a->link_local());
  EXPECT_TRUE(Ipv6::parse("::")->any());
  for (const char *bad : {"", "2001:db8::1::2", "2001:db8::g", "fe80::1%eth0", "::1 "})
    EXPECT_FALSE(Ipv6::parse(bad)) << bad;
  auto p = Prefix6::parse("2001:db8:1:2:3::9/48");
  ASSERT_TRUE(p);
  // 48 bits are the first three groups, so 2001:db8:1 stays and the rest becomes zero.
  EXPECT_EQ(p->network().text(), "2001:db8:1::");
  EXPECT_TRUE(p->contains(*Ipv6::parse("2001:db8:1:ffff::1")));
  EXPECT_FALSE(p->contains(*Ipv6::parse("2001:db8:2::1")));
  EXPECT_FALSE(Prefix6::parse("2001:db8::/129"));
}

}  // namespace
