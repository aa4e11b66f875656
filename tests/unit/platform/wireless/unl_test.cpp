// The generic-netlink attribute parser over byte areas written by hand, so
// that it is not checked only against the builder it shares code with.
#include "framework/platform/wireless/unl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One attribute as bytes: length and type as 16-bit numbers in the CPU's own
// byte order (netlink's), then the payload and padding as given.
std::vector<uint8_t> attr(uint16_t len, uint16_t type, std::vector<uint8_t> rest = {}) {
  std::vector<uint8_t> out(4);
  std::memcpy(out.data(), &len, 2);
  std::memcpy(out.data() + 2, &type, 2);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}
// A 32-bit number's bytes in the CPU's order.
std::vector<uint8_t> u32_bytes(uint32_t v) {
  std::vector<uint8_t> out(4);
  std::memcpy(out.data(), &v, 4);
  return out;
}
std::vector<uint8_t> area(std::initializer_list<std::vector<uint8_t>> attrs) {
  std::vector<uint8_t> out;
  for (const std::vector<uint8_t> &a : attrs) out.insert(out.end(), a.begin(), a.end());
  return out;
}
const nlattr *head(const std::vector<uint8_t> &a) { return reinterpret_cast<const nlattr *>(a.data()); }

TEST(NlaParse, TablesByTypeWithinTheArea) {
  std::vector<uint8_t> a = area({
      attr(8, 1, u32_bytes(0x44332211)),  // type 1, u32
      attr(5, 2, {0x7f, 0, 0, 0}),         // type 2, u8 and padding
      attr(8, 1, u32_bytes(0x08776655)),  // type 1 again: replaces
      attr(4, 9),                          // above maxtype: ignored
      attr(4, 3 | 0x8000),                 // type 3 with the nested flag
  });
  const nlattr *tb[4];
  ASSERT_EQ(0, nla_parse(tb, 3, head(a), static_cast<int>(a.size()), nullptr));
  EXPECT_EQ(0x08776655u, nla_get_u32(tb[1]));
  EXPECT_EQ(0x7f, nla_get_u8(tb[2]));
  ASSERT_NE(nullptr, tb[3]);
  EXPECT_EQ(0, nla_len(tb[3]));
  EXPECT_EQ(nullptr, tb[0]);
}

TEST(NlaParse, EndsAtAnAttributeThatDoesNotFit) {
  std::vector<uint8_t> cut = attr(8, 2);
  cut.resize(2);
  for (std::vector<uint8_t> broken : {attr(40, 2, {1, 2, 3, 4}),  // claims 40 bytes
                                      attr(2, 2, {1, 2, 3, 4}),   // shorter than a header
                                      cut}) {                     // a header cut off
    std::vector<uint8_t> a = area({attr(8, 1, {1, 0, 0, 0}), broken, attr(8, 3, {1, 0, 0, 0})});
    const nlattr *tb[4];
    ASSERT_EQ(0, nla_parse(tb, 3, head(a), static_cast<int>(a.size()), nullptr));
    EXPECT_NE(nullptr, tb[1]);
    EXPECT_EQ(nullptr, tb[2]);
    EXPECT_EQ(nullptr, tb[3]);
  }
  const nlattr *tb[2];
  EXPECT_EQ(0, nla_parse(tb, 1, nullptr, 0, nullptr));
  EXPECT_EQ(nullptr, tb[1]);
}

TEST(NlaParse, RefusesWhatThePolicyDoesNotAllow) {
  nla_policy policy[4] = {};
  policy[1].type = NLA_U32;
  policy[2] = {NLA_UNSPEC, 6};
  policy[3].type = NLA_FLAG;
  struct Case {
    std::vector<uint8_t> attr;
    int result;
  } cases[] = {
      {attr(6, 1, {1, 2, 0, 0}), -1},              // u32 of 2 bytes
      {attr(10, 2, {1, 2, 3, 4, 5, 6, 0, 0}), 0},  // 6 bytes: enough
      {attr(9, 2, {1, 2, 3, 4, 5, 0, 0, 0}), -1},  // 5 bytes
      {attr(5, 3, {1, 0, 0, 0}), -1},              // a flag with a payload
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> a = c.attr;
    const nlattr *tb[4];
    EXPECT_EQ(c.result, nla_parse(tb, 3, head(a), static_cast<int>(a.size()), policy)) << c.attr.size();
  }
}

TEST(GenlMessages, BuildAndReadBack) {
  NlMsg m = genl_msg(28, 32, NLM_F_MULTI);
  EXPECT_EQ(0, genlmsg_attrlen(m->header()));
  EXPECT_EQ(nullptr, genlmsg_attrdata(m->header()));
  long nest = nla_nest_start(m.get(), 47);
  ASSERT_EQ(0, nla_put_u32(m.get(), 2, 5180));
  nla_nest_end(m.get(), nest);
  const nlattr *tb[48], *inner[3];
  ASSERT_EQ(0, nla_parse(tb, 47, genlmsg_attrdata(m->header()), genlmsg_attrlen(m->header()), nullptr));
  ASSERT_NE(nullptr, tb[47]);
  ASSERT_EQ(0, nla_parse_nested(inner, 2, tb[47], nullptr));
  EXPECT_EQ(5180u, nla_get_u32(inner[2]));
  // A message never grows past 64 KiB.
  std::vector<uint8_t> big(60000);
  EXPECT_EQ(0, nla_put(m.get(), 1, big.size(), big.data()));
  EXPECT_EQ(-1, nla_put(m.get(), 1, 8000, big.data()));
  EXPECT_EQ(-1, nla_put(m.get(), 1, 70000, big.data()));
}

}  // namespace
