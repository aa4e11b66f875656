// The service table's change-detection rows and the main entry's vector.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/dispatcher.h"
#include "framework/service_table.h"

namespace {

// Checks the program's real service table row by row, and the argument vector handed to a row's
// main entry. Lookup is compared with the table's own addresses, the rows' key lists and process
// names with a literal map, and the vector with hand-written examples. The map works both ways: a
// row it names must match it, and a row it doesn't name must have neither keys nor process.
TEST(DispatchTable, NamesAreUniqueAndFound) {
  ASSERT_EQ(service_table_size, 154u);
  std::set<std::string> names;
  for (size_t i = 0; i < service_table_size; i++) {
    // insert().second is false for a name already in the set, so a duplicate is reported by name
    // at its later row.
    EXPECT_TRUE(names.insert(service_table[i].name).second) << service_table[i].name;
    EXPECT_EQ(find_service(service_table[i].name), &service_table[i]);
  }
  EXPECT_EQ(find_service("LAN"), nullptr);  // exact, case-sensitive
  EXPECT_EQ(find_service("la"), nullptr);
  EXPECT_EQ(find_service("lan "), nullptr);
  EXPECT_EQ(find_service(""), nullptr);
}

TEST(DispatchTable, ChangeDetectionRows) {
  // Key lists are compared as whole strings, so order and spacing count. A null second member
  // means the row has keys but no process to look for.
  const std::map<std::string, std::pair<const char *, const char *>> expected = {
      {"notifier", {"warn_enabled", "notifier"}},
      {"snmp",
       {"snmpd_enable snmpd_syslocation snmpd_syscontact snmpd_sysname snmpd_rocommunity "
        "snmpd_rwcommunity",
        "snmpd"}},
      {"sshd",
       {"sshd_enable http_username http_passwd sshd_ed25519_host_key sshd_authorized_keys "
        "sshd_port sshd_rw sshd_passwd_auth sshd_forwarding",
        "dropbear"}},
      {"syslog", {"syslogd_enable syslogd_rem_ip klogd_enable", "syslogd"}},
      {"telnetd", {"telnetd_enable http_username http_passwd", "telnetd"}},
      {"ttraff", {"ttraff_enable ttraff_iface wan_proto", "ttraff"}},
      {"vncrepeater", {"vncr_enable", "repeater"}},
      {"vpn_modules", {"pptp_pass", nullptr}},
      {"wol", {"wol_enable", "wol"}},
  };
  size_t seen = 0;
  for (size_t i = 0; i < service_table_size; i++) {
    const ServiceEntry &e = service_table[i];
    auto it = expected.find(e.name);
    // Giving another row a deps or proc function therefore needs an entry in the map as well.
    if (it == expected.end()) {
      EXPECT_EQ(e.deps, nullptr) << e.name;
      EXPECT_EQ(e.proc, nullptr) << e.name;
      continue;
    }
    seen++;
    ASSERT_NE(e.deps, nullptr) << e.name;
    EXPECT_STREQ(e.deps(), it->second.first) << e.name;
    if (it->second.second) {
      ASSERT_NE(e.proc, nullptr) << e.name;
      EXPECT_STREQ(e.proc(), it->second.second) << e.name;
    } else {
      EXPECT_EQ(e.proc, nullptr) << e.name;
    }
    EXPECT_NE(e.start, nullptr) << e.name;
    EXPECT_NE(e.stop, nullptr) << e.name;
  }
  // Catches a name in the map that the table lacks; the loop walks the table and would never reach
  // it.
  EXPECT_EQ(seen, expected.size());
}

TEST(DispatchTable, MainArguments) {
  const struct {
    std::vector<const char *> argv;
    std::vector<const char *> expected;
  } cases[] = {
      {{"service", "ipfmt", "main", "a", "b"}, {"ipfmt", "a", "b"}},
      {{"service", "restart_dns", "main"}, {"restart_dns"}},
      {{"service", "dhcpc", "main", "-f", "bound"}, {"dhcpc", "-f", "bound"}},
      {{"/sbin/rc", "x", "main", "", "two words"}, {"x", "", "two words"}},
  };
  for (const auto &c : cases) {
    std::vector<char *> argv;
    for (const char *a : c.argv) argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);
    char **args = main_arguments(static_cast<int>(c.argv.size()), argv.data());
    // The program name and the verb drop out: the five words service, ipfmt, main, a, b leave n =
    // 3, and args[3] must be the null terminator.
    size_t n = c.argv.size() - 2;
    ASSERT_EQ(n, c.expected.size());
    for (size_t i = 0; i < n; i++) EXPECT_STREQ(args[i], c.expected[i]) << i;
    EXPECT_EQ(args[n], nullptr);
    std::free(args);  // the program never frees it: it ends with the entry
  }
}

}  // namespace
