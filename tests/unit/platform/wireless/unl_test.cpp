// The generic-netlink attribute parser over byte areas written by hand, so
// that it is not checked only against the builder it shares code with.
#include "framework/platform/wireless/unl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Attributes as bytes: length (little-endian 16), type, payload, padding.
std::vector<uint8_t> area(std::initializer_list<std::vector<uint8_t>> attrs) {
  std::vector<uint8_t> out;
  for (const std::vector<uint8_t> &a : attrs) out.insert(out.end(), a.begin(), a.end());
  return out;
}
const nlattr *head(const std::vector<uint8_t> &a) { return reinterpret_cast<const nlattr *>(a.data()); }

TEST(NlaParse, TablesByTypeWithinTheArea) {
  std::vector<uint8_t> a = area({
      {8, 0, 1, 0, 0x11, 0x22, 0x33, 0x44},  // type 1, u32
      {5, 0, 2, 0, 0x7f, 0, 0, 0},           // type 2, u8 and padding
      {8, 0, 1, 0, 0x55, 0x66, 0x77, 0x08},  // type 1 again: replaces
      {4, 0, 9, 0},                          // above maxtype: ignored
      {4, 0, 3, 0x80},                       // type 3 with the nested flag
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
  for (std::vector<uint8_t> broken : {std::vector<uint8_t>{40, 0, 2, 0, 1, 2, 3, 4},  // claims 40 bytes
                                      std::vector<uint8_t>{2, 0, 2, 0, 1, 2, 3, 4},   // shorter than a header
                                      std::vector<uint8_t>{8, 0}}) {                  // a header cut off
    std::vector<uint8_t> a = area({{8, 0, 1, 0, 1, 0, 0, 0}, broken, {8, 0, 3, 0, 1, 0, 0, 0}});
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
      {{6, 0, 1, 0, 1, 2, 0, 0}, -1},              // u32 of 2 bytes
      {{10, 0, 2, 0, 1, 2, 3, 4, 5, 6, 0, 0}, 0},  // 6 bytes: enough
      {{9, 0, 2, 0, 1, 2, 3, 4, 5, 0, 0, 0}, -1},  // 5 bytes
      {{5, 0, 3, 0, 1, 0, 0, 0}, -1},              // a flag with a payload
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> a = c.attr;
    const nlattr *tb[4];
    EXPECT_EQ(c.result, nla_parse(tb, 3, head(a), static_cast<int>(a.size()), policy)) << int(c.attr[0]);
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
