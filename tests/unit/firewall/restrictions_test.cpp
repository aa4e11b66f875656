// The access restrictions: when a weekly window is in force and what the
// scheduler is told (one meaning for both, at the week's edges), and the
// chains, schedule files and keys the firewall build renders for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "firewall/restrictions.h"

namespace {

// Sunday is 0, matching the digits in the stored day lists and the weekday field of cron, so the
// order of the names must stay.
enum Day { Sun, Mon, Tue, Wed, Thu, Fri, Sat };

TEST(RestrictionSchedule, InForceAtTheWeeksEdges) {
  struct Case {
    const char *tod;
    // The time is hour times 100 plus minutes, so 2330 is 23:30. A want of 2 means inside a
    // scheduled window, 1 a rule that holds at all times, 0 not in force.
    int weekday, now, want;
  };
  // A window that passes midnight belongs to the day it starts on: Saturday 5:59 is still Friday's
  // night under 1-5. The end minute is inside, so 2200 gives 2 and 2201 gives 0. The times 0:0
  // 23:59 give 1 on a Wednesday even with days 0-0, and text that does not parse gives 0.
  const Case cases[] = {
      // Monday night to Saturday morning.
      {"22:0 6:0 1-5", Mon, 2330, 2},
      {"22:0 6:0 1-5", Tue, 559, 2},
      {"22:0 6:0 1-5", Sat, 559, 2},
      {"22:0 6:0 1-5", Sat, 601, 0},
      {"22:0 6:0 1-5", Sat, 2300, 0},
      {"22:0 6:0 1-5", Mon, 300, 0},  // Sunday night is not listed
      {"22:0 6:0 1-5", Wed, 1200, 0},
      // Saturday's window ends on Sunday morning; Sunday's on Monday.
      {"22:0 6:0 6", Sun, 559, 2},
      {"22:0 6:0 6", Sun, 2330, 0},
      {"22:0 6:0 0", Mon, 500, 2},
      {"22:0 6:0 0", Sun, 300, 0},
      // A window within the day, both ends inside.
      {"6:0 22:0 0,6", Sat, 600, 2},
      {"6:0 22:0 0,6", Sat, 2200, 2},
      {"6:0 22:0 0,6", Sat, 2201, 0},
      {"6:0 22:0 0,6", Mon, 1200, 0},
      // 24 hours from the start on each listed day.
      {"8:0 8:0 0-6", Wed, 1200, 2},
      {"8:0 8:0 1", Tue, 759, 2},
      {"8:0 8:0 1", Tue, 801, 0},
      {"8:0 8:0 1", Mon, 759, 0},
      {"0:0 23:59 0-6", Wed, 1200, 1},
      {"0:0 23:59 0-0", Wed, 1200, 1},
      {"", Wed, 1200, 0},
      {"8:0 9:0 7", Mon, 830, 0},
      {"8:0 9:0 1-5 extra", Mon, 830, 0},
      {"25:0 9:0 1-5", Mon, 830, 0},
  };
  for (const Case &c : cases) {
    TableView cfg{{"filter_tod4", c.tod}};
    EXPECT_EQ(rule_active_now(cfg, 4, {c.now, c.weekday}), c.want)
        << c.tod << " on day " << c.weekday << " at " << c.now;
  }
}

TEST(RestrictionSchedule, SchedulerLinesFollowTheSameWindows) {
  // When a window passes midnight the days of the del line move on by one, Saturday wrapping to
  // Sunday: 5-6 becomes 0,6. A window within the day keeps its list as written. With 8:0 8:0 on
  // 1,2 a del on day 2 would fall on the same minute as that day's add, so only day 3 gets one,
  // and 0-6 gets none.
  const std::pair<const char *, const char *> cases[] = {
      {"22:0 6:0 1-5",
       "00 22 * * 1-5 root /sbin/filter add 3\n00  6 * * 2,3,4,5,6 root /sbin/filter del 3\n"},
      {"22:0 6:0 5-6",
       "00 22 * * 5-6 root /sbin/filter add 3\n00  6 * * 0,6 root /sbin/filter del 3\n"},
      {"8:30 17:5 1-5",
       "30  8 * * 1-5 root /sbin/filter add 3\n05 17 * * 1-5 root /sbin/filter del 3\n"},
      // Consecutive 24-hour windows end only where the next day is not listed.
      {"8:0 8:0 1,2",
       "00  8 * * 1,2 root /sbin/filter add 3\n00  8 * * 3 root /sbin/filter del 3\n"},
      {"8:0 8:0 0-6", "00  8 * * 0-6 root /sbin/filter add 3\n"},
  };
  for (const auto &c : cases) {
    Tod tod = parse_tod(c.first);
    ASSERT_EQ(tod.kind, Tod::Weekly) << c.first;
    EXPECT_EQ(schedule_cron_lines(tod.schedule, 3), c.second) << c.first;
  }
}

TEST(RestrictionSchedule, DaysAndTimes) {
  for (int d = Sun; d <= Sat; ++d) {
    EXPECT_EQ(day_in_set("1-5", d), d >= Mon && d <= Fri) << d;
    EXPECT_EQ(day_in_set("0,6", d), d == Sun || d == Sat) << d;
  }
  // A list holds days 0 to 6 and ranges that do not run backwards, joined by commas. Cron forms
  // such as * and 1/2, spaces and empty items are refused, and one bad item refuses the whole
  // list, as 1-5,9 shows.
  for (const char *bad : {"", "7", "1-", "5-1", "1,,2", "a", "1-5,9", "*", "1/2", " 1"})
    EXPECT_FALSE(parse_days(bad).has_value()) << bad;
  // A start later than the end means the window wraps over midnight. No day is passed, so this
  // answers for the time alone and the choice of day is left to the caller.
  EXPECT_TRUE(time_in_window(22, 0, 6, 0, 2330));
  EXPECT_TRUE(time_in_window(22, 0, 6, 0, 559));
  EXPECT_FALSE(time_in_window(22, 0, 6, 0, 1200));
  for (int now : {0, 759, 800, 2359}) EXPECT_TRUE(time_in_window(8, 0, 8, 0, now)) << now;
}

// The build's restriction stage, rendered with the rest of the rule set.
class RestrictionRender : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so keys set in one do not reach the next. The clock
  // is fixed at Wednesday 12:00, and the schedules in the tests below are chosen around it.
  void SetUp() override {
    for (const auto &kv :
         std::vector<std::pair<const char *, const char *>>{{"wk_mode", "gateway"},
                                                            {"wan_proto", "dhcp"},
                                                            {"lan_ifname", "br0"},
                                                            {"lan_ipaddr", "192.168.1.1"},
                                                            {"lan_netmask", "255.255.255.0"},
                                                            {"sshd_port", "22"},
                                                            {"upnp_enable", "0"}})
      cfg_.set(kv.first, kv.second);
    facts_.wan_face = "vlan2";
    facts_.wan_addr = "203.0.113.5";
    facts_.if_list = {"br0", "vlan2"};
    facts_.bridges = {"br0"};
    facts_.wan_active = true;
    facts_.restricted = true;
    facts_.clock_now = 1200;
    facts_.clock_weekday = Wed;
  }
  // A test may change keys and call this again. The old lines are cleared first, or a rule from
  // the former render would still satisfy has().
  void render() {
    rs_ = render_firewall(cfg_, facts_);
    lines_.clear();
    for (const RuleLine &l : rs_.lines) lines_.push_back(l.text);
  }
  bool has(const std::string &line) const {
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }
  // rfind from position 0 matches only at the start of the line. End the prefix with a space where
  // a number could run on: "-A grp_1" would also count grp_14.
  size_t count_prefix(const std::string &prefix) const {
    return size_t(std::count_if(lines_.begin(), lines_.end(),
                                [&](const std::string &l) { return l.rfind(prefix, 0) == 0; }));
  }
  bool skipped(const std::string &part) const {
    return std::any_of(rs_.skipped.begin(), rs_.skipped.end(),
                       [&](const std::string &s) { return s.find(part) != std::string::npos; });
  }
  // The first match wins, and the pointer leads into rs_, so do not use it after the next
  // render(). With an empty first, any action of the kind matches and its arguments are not read.
  const FwAction *action(FwAction::Kind kind, const std::string &first = "") const {
    for (const FwAction &a : rs_.actions)
      if (a.kind == kind && (first.empty() || a.args[0] == first)) return &a;
    return nullptr;
  }
  TableView cfg_;
  FwFacts facts_;
  FwRuleset rs_;
  std::vector<std::string> lines_;
};

TEST_F(RestrictionRender, ClientSelection) {
  cfg_.set("filter_rule1", "$STAT:1$NAME:kids$DENY:1$$");
  cfg_.set("filter_mac_grp1", "00:11:22:33:44:55 zz:11:22:33:44:55");
  // Bare numbers are completed from the LAN network, so 7 is 192.168.1.7. The entries 0 and 0-0
  // give no rule. The range 10-20 is cut into aligned blocks: 10/31, 12/30, 16/30 and 20/32. The
  // entries 300 and 5-3 are reported and left out.
  cfg_.set("filter_ip_grp1", "0 7 0-0 10-20 192.168.1.200-192.168.1.201 300 5-3");
  cfg_.set("filter_dport_grp1", "tcp:6000:6001 both:53:53 disable:1:2 udp:9:8");
  // Each interface gets its own copy of the client rules. A rule without -i must not appear as
  // well, since it would match the client on every interface.
  cfg_.set("filter_rule2", "$STAT:1$IF:br0 wlan0$$");
  cfg_.set("filter_ip_grp2", "9");
  render();
  for (const char *l :
       {"-A lan2wan -j grp_1", "-A grp_1 -m mac --mac-source 00:11:22:33:44:55 -j DROP",
        "-A grp_1 -m mac --mac-destination 00:11:22:33:44:55 -j DROP",
        "-A grp_1 -s 192.168.1.7 -j DROP", "-A grp_1 -d 192.168.1.7 -j DROP",
        "-A grp_1 -s 192.168.1.10/31 -j DROP", "-A grp_1 -s 192.168.1.12/30 -j DROP",
        "-A grp_1 -s 192.168.1.16/30 -j DROP", "-A grp_1 -s 192.168.1.20/32 -j DROP",
        "-A grp_1 -d 192.168.1.20/32 -j DROP", "-A grp_1 -s 192.168.1.200/31 -j DROP",
        "-A grp_1 -p tcp --dport 6000:6001 -j DROP", "-A grp_1 -p tcp --dport 53:53 -j DROP",
        "-A grp_1 -p udp --dport 53:53 -j DROP", "-A grp_2 -i br0 -s 192.168.1.9 -j DROP",
        "-A grp_2 -i wlan0 -d 192.168.1.9 -j DROP"})
    EXPECT_TRUE(has(l)) << l;
  EXPECT_EQ(count_prefix("-A grp_1 -s "), 6u);  // 7, four prefixes of 10-20, 200/31
  EXPECT_EQ(count_prefix("-A grp_1 -m mac"), 2u);
  EXPECT_EQ(count_prefix("-A grp_1 -p udp --dport 9"), 0u);
  EXPECT_EQ(count_prefix("-A grp_2 -s"), 0u);
  for (const char *why : {"\"zz:11:22:33:44:55\", not a MAC address", "\"300\", not a host number",
                          "\"5-3\", the range is reversed", "9:8: skipped, port range is reversed"})
    EXPECT_TRUE(skipped(why)) << why;
  // Established connections of restricted clients pass lan2wan first.
  auto at = [&](const std::string &l) { return std::find(lines_.begin(), lines_.end(), l); };
  // Were the accept for established traffic first, a connection already open when a rule comes
  // into force would pass without reaching its group chain.
  EXPECT_LT(at("-A FORWARD -j lan2wan"),
            at("-A FORWARD -m state --state RELATED,ESTABLISHED -j ACCEPT"));
}

TEST_F(RestrictionRender, TargetsByStatus) {
  cfg_.set("filter_rule3", "$STAT:2$$");
  cfg_.set("filter_ip_grp3", "3");
  // This rule has the same status as rule 3, yet its clients go straight to the drop target and
  // not to an advgrp_14 chain.
  cfg_.set("filter_rule14", "$STAT:2$$");
  cfg_.set("filter_ip_grp14", "14");
  cfg_.set("filter_rule5", "$STAT:3$$");
  cfg_.set("filter_ip_grp5", "5");
  cfg_.set("filter_rule6", "$NAME:x$$");
  cfg_.set("filter_ip_grp6", "6");
  cfg_.set("log_enable", "1");
  cfg_.set("log_level", "1");
  render();
  EXPECT_TRUE(has("-A grp_3 -s 192.168.1.3 -j advgrp_3"));
  EXPECT_TRUE(has("-A grp_14 -s 192.168.1.14 -j logdrop"));
  EXPECT_EQ(count_prefix("-A advgrp_3"), 0u);  // nothing selected: restricts nothing
  EXPECT_EQ(count_prefix("-A grp_5"), 0u);
  EXPECT_EQ(count_prefix("-A grp_6"), 0u);
}

TEST_F(RestrictionRender, ServicesAndTelemetry) {
  cfg_.set("filter_rule2", "$STAT:2$$");
  // Each name is closed by the separator, and an empty name ends the list, so ssh is not read. An
  // unknown name is only reported: napster still counts after BitTorrent.
  cfg_.set(
      "filter_port_grp2",
      "http<&nbsp;>domain<&nbsp;>icmp<&nbsp;>bittorrent<&nbsp;>BitTorrent<&nbsp;>napster<&nbsp;>"
      "windows-telemetry<&nbsp;>ubnt-telemetry<&nbsp;>nosuch<&nbsp;><&nbsp;>ssh<&nbsp;>");
  render();
  for (const char *l :
       {"-A advgrp_2 -p tcp --dport 80 -j DROP", "-A advgrp_2 -p tcp --dport 53 -j DROP",
        "-A advgrp_2 -p udp --dport 53 -j DROP", "-A advgrp_2 -p icmp -j DROP",
        "-A advgrp_2 -m ipp2p --bit -j DROP",
        "-A advgrp_2 -m length --length 0:550 -m layer7 --l7proto bt -j DROP",
        "-A advgrp_2 -m layer7 --l7proto bt2 -j DROP",
        "-A advgrp_2 -m layer7 --l7proto napster -j DROP", "-A advgrp_2 -d 13.64.90.137/32 -j DROP",
        "-A advgrp_2 -d 34.212.233.218 -j DROP"})
    EXPECT_TRUE(has(l)) << l;
  // The Windows list gives 167 destinations and the ubnt list 3; a lost or doubled address changes
  // the sum.
  EXPECT_EQ(count_prefix("-A advgrp_2 -d "), 167u + 3u);
  EXPECT_EQ(count_prefix("-A advgrp_2 -p udp --dport 80"), 0u);
  EXPECT_EQ(count_prefix("-A advgrp_2 -p tcp --dport 22"), 0u);  // after the empty name
  EXPECT_TRUE(skipped("no service \"nosuch\""));
  EXPECT_TRUE(skipped("no service \"BitTorrent\""));  // names match exactly
  const FwAction *ms = action(FwAction::SetKey, "dnsmasq_ms_telemetry");
  const FwAction *ubnt = action(FwAction::SetKey, "dnsmasq_ubnt_telemetry");
  ASSERT_TRUE(ms && ubnt);
  EXPECT_EQ(ms->args[1], "1");
  EXPECT_EQ(ubnt->args[1], "1");
  ASSERT_TRUE(action(FwAction::SetKey, "dnsmasq_telemetry"));
}

TEST_F(RestrictionRender, WindowsTelemetryListWhole) {
  cfg_.set("filter_rule2", "$STAT:2$$");
  cfg_.set("filter_port_grp2", "windows-telemetry<&nbsp;>ad-telemetry<&nbsp;>");
  render();
  EXPECT_EQ(count_prefix("-A advgrp_2 -d "), 167u + 4u);
  EXPECT_TRUE(has("-A advgrp_2 -d 207.68.166.254/32 -j DROP"));
  EXPECT_TRUE(has("-A advgrp_2 -d 185.235.84.0/22 -j DROP"));
  cfg_.set("filter_port_grp2", "http<&nbsp;>");
  render();
  // The key is written as 0 and not left out, so a 1 stored by an earlier build is cleared once
  // the service is no longer selected.
  EXPECT_EQ(action(FwAction::SetKey, "dnsmasq_ms_telemetry")->args[1], "0");
}

TEST_F(RestrictionRender, PeerToPeerBlock) {
  cfg_.set("filter_rule2", "$STAT:2$$");
  cfg_.set("filter_p2p_grp2", "1");
  render();
  std::vector<std::string> p2p;
  // Render order is kept because the checks below go by index. The double space in entry 13 is
  // part of the compared text.
  for (const std::string &l : lines_)
    if (l.rfind("-A advgrp_2 ", 0) == 0) p2p.push_back(l);
  ASSERT_EQ(p2p.size(), 36u);
  EXPECT_EQ(p2p.front(), "-A advgrp_2 -m ipp2p --edk -j DROP");
  EXPECT_EQ(p2p[11], "-A advgrp_2 -m ipp2p --xdcc -j DROP");
  EXPECT_EQ(p2p[13], "-A advgrp_2  -p tcp -m layer7 --l7proto ares -j DROP");
  EXPECT_EQ(p2p.back(), "-A advgrp_2 -m layer7 --l7proto tesla -j DROP");
}

TEST_F(RestrictionRender, WebHostsAndUrls) {
  cfg_.set("filter_rule7", "$STAT:2$$");
  cfg_.set("filter_web_host7", "a<&nbsp;>https://b<&nbsp;>");
  cfg_.set("filter_web_url7",
           "/ads<&nbsp;>x\"y<&nbsp;>bad\npiece<&nbsp;>" + std::string(130, 'z') + "<&nbsp;>tail");
  render();
  // iptables takes tcp-reset only on TCP rules, so each line that ends in this target needs its -p
  // tcp.
  const char *rej = "REJECT --reject-with tcp-reset";
  EXPECT_TRUE(has(
      std::string("-A advgrp_7 -p tcp -m webstr --host \"a<&nbsp;>https://b<&nbsp;>\" -j ") + rej));
  EXPECT_TRUE(has(
      std::string("-A advgrp_7 -p tcp -m string --string \"a\" --algo bm --from 1 --to 600 -j ") +
      rej));
  EXPECT_TRUE(has(
      std::string("-A advgrp_7 -p tcp -m string --string \"b\" --algo bm --from 1 --to 600 -j ") +
      rej));
  EXPECT_TRUE(
      has(std::string(
              "-A advgrp_7 -p tcp -m string --string \"/ads\" --algo bm --from 1 --to 600 -j ") +
          rej));
  // The URL value cannot be quoted whole: no webstr line, one skip, and no
  // piece with a quote, a line break, or too long; "tail" has no separator.
  EXPECT_EQ(count_prefix("-A advgrp_7 -p tcp -m webstr --url"), 0u);
  EXPECT_EQ(count_prefix("-A advgrp_7 -p tcp -m string"), 3u);
  EXPECT_EQ(std::count_if(rs_.skipped.begin(), rs_.skipped.end(),
                          [](const std::string &s) { return s.find("filter_web_url7") == 0; }),
            2);  // the value, and the long piece
  // A rule is one line of the restore text, so a line break carried over from a key would start a
  // line of its own.
  for (const std::string &l : lines_) EXPECT_EQ(l.find('\n'), std::string::npos);
}

TEST_F(RestrictionRender, JumpsAndScheduleFiles) {
  cfg_.set("filter_rule1", "$STAT:1$$");  // no schedule
  cfg_.set("filter_rule2", "$STAT:1$$");
  cfg_.set("filter_tod2", "0:0 23:59 0-6");  // always
  cfg_.set("filter_rule3", "$STAT:1$$");
  cfg_.set("filter_tod3", "11:0 13:0 3");  // Wednesday noon: in force
  cfg_.set("filter_rule4", "$STAT:1$$");
  cfg_.set("filter_tod4", "14:0 15:0 1-5");  // later today
  cfg_.set("filter_rule5", "$STAT:1$$");
  cfg_.set("filter_tod5", "8:0 9:0 1-5;reboot");  // refused
  cfg_.set("filter_tod6", "11:0 13:0 3");         // no rule text
  render();
  EXPECT_TRUE(has("-A lan2wan -j grp_1"));
  EXPECT_TRUE(has("-A lan2wan -j grp_2"));
  EXPECT_TRUE(has("-A lan2wan -j grp_3"));
  EXPECT_FALSE(has("-A lan2wan -j grp_4"));
  EXPECT_FALSE(has("-A lan2wan -j grp_5"));
  EXPECT_FALSE(has("-A lan2wan -j grp_6"));
  EXPECT_TRUE(skipped("filter_tod5"));
  const FwAction *files = action(FwAction::ScheduleFiles);
  ASSERT_TRUE(files);
  // The flags count from rule 1 and mark the scheduled rules that are on at this render, here 2
  // and 3. Rule 1 has no schedule, so its flag stays 0 although its jump is in place.
  EXPECT_EQ(files->args[0], "0,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
  EXPECT_EQ(files->args[1],
            "00 11 * * 3 root /sbin/filter add 3\n00 13 * * 3 root /sbin/filter del 3\n"
            "00 14 * * 1-5 root /sbin/filter add 4\n00 15 * * 1-5 root /sbin/filter del 4\n");

  // Without the state files a scheduled rule could never switch: only the
  // rules without a schedule are in force, and that is said.
  facts_.schedule_files = false;
  render();
  EXPECT_TRUE(has("-A lan2wan -j grp_1"));
  // A window of 0:0 23:59 on all days counts as no schedule here, since it never has to be
  // switched.
  EXPECT_TRUE(has("-A lan2wan -j grp_2"));
  EXPECT_FALSE(has("-A lan2wan -j grp_3"));
  EXPECT_FALSE(action(FwAction::ScheduleFiles));
  EXPECT_TRUE(skipped("only the access restrictions without a schedule are in force"));
}

TEST_F(RestrictionRender, PortTriggers) {
  // An entry holds a name, on or off, the protocol, the outgoing port range that triggers and the
  // port range to relate.
  cfg_.set("port_trigger",
           "irc:on:tcp:6660:6669:113:113 game:on:both:5000:5001:6000:6010 old:off:udp:1:2:3:4 "
           "bad:on:tcp:9:8:1:2 broken:on:tcp:x:1:2:3");
  render();
  EXPECT_TRUE(
      has("-A trigger_out -p tcp -m tcp --dport 6660:6669 -j TRIGGER --trigger-type out "
          "--trigger-proto tcp --trigger-match 6660-6669 --trigger-relate 113-113"));
  // An entry for both protocols becomes two rules, one matching TCP and one UDP, while
  // --trigger-proto is all in each. Ranges take a colon in --dport and a dash in the trigger
  // options.
  EXPECT_TRUE(
      has("-A trigger_out -p tcp --dport 5000:5001 -j TRIGGER --trigger-type out "
          "--trigger-proto all --trigger-match 5000-5001 --trigger-relate 6000-6010"));
  EXPECT_TRUE(
      has("-A trigger_out -p udp --dport 5000:5001 -j TRIGGER --trigger-type out "
          "--trigger-proto all --trigger-match 5000-5001 --trigger-relate 6000-6010"));
  EXPECT_EQ(count_prefix("-A trigger_out"), 3u);
  EXPECT_TRUE(skipped("port_trigger bad: skipped, a port range is reversed"));
  EXPECT_TRUE(skipped("port_trigger: skipped"));
}

TEST(RestrictionPieces, MarkersAndSeparators) {
  // A value runs to the next $ or to the end of the text, so it may hold spaces. A missing marker
  // gives an empty string, which a caller cannot tell from an empty value.
  EXPECT_EQ(marker_value("$STAT:2$IF:br0 wlan0$NAME:x$$", "$IF:"), "br0 wlan0");
  EXPECT_EQ(marker_value("$STAT:2$$", "$IF:"), "");
  EXPECT_EQ(marker_value("$NAME:x$STAT:1", "$STAT:"), "1");
  // The last piece has no separator after it and is dropped, the same rule that leaves out "tail"
  // in the URL test.
  EXPECT_EQ(separated_pieces("a<&nbsp;>b<&nbsp;>c"), (std::vector<std::string>{"a", "b"}));
  const FilterService *dns = find_filter_service("domain");
  ASSERT_TRUE(dns);
  EXPECT_EQ(dns->proto, "both");
  EXPECT_EQ(dns->ports.low, 53);
  // The whole table is walked, so a new service whose proto is not one of these words fails here
  // and is named in the message.
  for (const FilterService &s : filter_services())
    EXPECT_TRUE(s.proto == "tcp" || s.proto == "udp" || s.proto == "both" || s.proto == "icmp" ||
                s.proto == "l7" || s.proto == "p2p" || s.proto == "ip")
        << s.name;
}

}  // namespace
