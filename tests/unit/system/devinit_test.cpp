// Pure pieces of the device initialisation: the default queueing
// discipline, the PCI fingerprint and the MAC address text.
#include <gtest/gtest.h>

#include <string>

#include "system/devinit.h"

namespace {

TEST(DefaultQdisc, ByTheConfiguredDiscipline) {
  const struct {
    const char *aqd, *module, *qdisc;
  } cases[] = {
      {"codel", "sch_codel", "codel"}, {"fq_codel", "sch_fq_codel", "fq_codel"},
      {"pie", "sch_pie", "pie"},       {"cake", "sch_sfq", "sfq"},
      {"", "sch_sfq", "sfq"},          {"sfq", "sch_sfq", "sfq"},
  };
  for (const auto &c : cases) {
    const QdiscChoice q = default_qdisc_for(c.aqd);
    EXPECT_STREQ(q.module, c.module) << c.aqd;
    EXPECT_STREQ(q.qdisc, c.qdisc) << c.aqd;
  }
}

TEST(PciFingerprint, EveryDeviceWhateverTheListsLength) {
  EXPECT_EQ(pci_fingerprint("0010\t8086100e\t0b\tfebc0000\n0018\t10ec8139\t0a\n"),
            " 8086100e  10ec8139 ");
  EXPECT_EQ(pci_fingerprint("zz\tnothex\n\n0008\n"), "");
  // Far more devices than would fit into 511 characters: none is lost, so
  // a card added at the end changes the fingerprint.
  std::string many;
  for (int i = 0; i < 100; ++i) many += "0010\t8086100e\t0b\n";
  const std::string more = many + "0020\t14e41677\t0c\n";
  EXPECT_GT(pci_fingerprint(many).size(), 511u);
  EXPECT_NE(pci_fingerprint(many), pci_fingerprint(more));
}

TEST(MacText, UpperCaseWithColons) {
  const unsigned char bytes[] = {0x00, 0x0d, 0xb9, 0xa1, 0xff, 0x0e};
  EXPECT_EQ(mac_text(bytes), "00:0D:B9:A1:FF:0E");
}

}  // namespace
