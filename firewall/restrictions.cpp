// The access restrictions' build stage, after the FORWARD chain: the jumps
// from lan2wan to the rules in force now with the schedule files, then for
// each rule the clients it selects (grp_<n>: MAC addresses, addresses,
// destination ports) and what it blocks for them (advgrp_<n>,
// restrict_services.cpp), then the port triggers.
#include "firewall/restrictions.h"

#include <algorithm>

#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"

namespace {

// Steps 1-4: the jumps in force now, /tmp/.rule and /tmp/crontab.  Without
// the files a scheduled rule could never be switched off (or on), so only
// the rules without a schedule go into force then.
void schedule_jumps(const FwContext &ctx, RuleFile &rf) {
  // The time comes from the context, so every rule in this build is judged against the same
  // moment.
  LocalClock clock{ctx.clock_now, ctx.clock_weekday};
  if (!ctx.schedule_files)
    rf.skip("cannot write " + std::string(kRuleStateFile) + " or " + kScheduleFile +
            ": only the access restrictions without a schedule are in force");
  std::string state, crontab;
  for (int n = 1; n <= kRestrictionRules; ++n) {
    // The entry is not the same as the jump: a rule without a schedule gets its jump but keeps
    // entry 0, while an always-on schedule gets a jump and entry 1.
    int entry = 0;
    if (*ctx.cfg.nget("filter_rule%d", n)) {
      std::string key = "filter_tod" + num(n);
      Tod tod = parse_tod(ctx.cfg.get(key.c_str()));
      bool jump = false;
      if (tod.kind == Tod::None) {
        jump = true;
      } else if (tod.kind == Tod::Always) {
        jump = true, entry = 1;
      } else if (tod.kind == Tod::Bad) {
        // A malformed schedule leaves the rule without a jump, not permanently on.
        rf.skip(key + " \"" + printable(ctx.cfg.get(key.c_str())) + "\": skipped, " + tod.why);
      } else if (ctx.schedule_files) {
        // The scheduler lines are written even when the window is closed now, since they are what
        // adds the jump later.
        crontab += schedule_cron_lines(tod.schedule, n);
        jump = schedule_in_force(tod.schedule, clock);
        entry = jump ? 1 : 0;
      }
      if (jump) rf.rule("-A", "lan2wan -j grp_%n", {num(n)});
    }
    // One entry is written for each number, empty rules included, so that position stays equal to
    // rule number. With only rule 2 scheduled and in force the text starts "0,1,0,".
    state += num(entry) + ",";
  }
  if (ctx.schedule_files) rf.schedule_files(state, crontab);
}

// An empty result means no interface limit, which per_interface turns into one line without -i.
std::vector<std::string> rule_interfaces(const std::string &ifs) {
  if (ifs.empty() || ifs == "Any") return {};
  return split_words(ifs);
}

// A line of grp_<n> whose "%I " (after the rule number) is the inbound
// interface: once without an interface limit, else once per interface.
void per_interface(RuleFile &rf, const std::vector<std::string> &ifs, const char *fmt,
                   std::vector<std::string_view> args) {
  std::string f = fmt;
  // The format must contain "%I ", and it has to be replaced here: it is not a placeholder kind
  // the rule builder knows, so a line still holding it would be refused.
  size_t at = f.find("%I ");
  if (ifs.empty()) {
    f.erase(at, 3);
    rf.rule("-A", f.c_str(), args);
    return;
  }
  // "grp_%n %I -s %s" becomes "grp_%n -i %i -s %s". The interface is now the second placeholder,
  // so a slot is opened behind the rule number and refilled for each interface.
  f.replace(at, 2, "-i %i");
  args.insert(args.begin() + 1, "");
  for (const std::string &ifn : ifs) {
    args[1] = ifn;
    rf.rule("-A", f.c_str(), args);
  }
}

void mac_rules(const FwContext &ctx, RuleFile &rf, int n, const std::vector<std::string> &ifs,
               const std::string &target) {
  std::string key = "filter_mac_grp" + num(n);
  std::vector<std::string> macs = split_words(ctx.cfg.get(key.c_str()));
  // Returning here keeps the MAC match module from being loaded for a rule without addresses.
  if (macs.empty()) return;
  rf.insmod("ipt_mac xt_mac");
  for (const std::string &mac : macs) {
    if (!sv_valid_hwaddr(mac)) {
      rf.skip(key + ": skipped \"" + printable(mac) + "\", not a MAC address");
      continue;
    }
    per_interface(rf, ifs, "grp_%n %I -m mac --mac-source %m -j %t", {num(n), mac, target});
    per_interface(rf, ifs, "grp_%n %I -m mac --mac-destination %m -j %t", {num(n), mac, target});
  }
}

void port_rules(const FwContext &ctx, RuleFile &rf, int n, const std::vector<std::string> &ifs,
                const std::string &target) {
  std::string key = "filter_dport_grp" + num(n);
  std::vector<std::string> skipped;
  for (const BlockedPorts &p : read_port_list(ctx.cfg.get(key.c_str()), key.c_str(), &skipped)) {
    std::string first = num(p.first), last = num(p.last);
    // Checked before any line is written, because the rule builder checks each port by itself and
    // would not notice the order.
    if (p.first > p.last) {
      rf.skip(key + " " + first + ":" + last + ": skipped, port range is reversed");
      continue;
    }
    // Tested by exclusion, so an entry for both protocols passes this test and the next and gets
    // two lines. A single port is written as a range, such as 80:80.
    if (p.proto != Proto::Udp)
      per_interface(rf, ifs, "grp_%n %I -p tcp --dport %p:%p -j %t", {num(n), first, last, target});
    if (p.proto != Proto::Tcp)
      per_interface(rf, ifs, "grp_%n %I -p udp --dport %p:%p -j %t", {num(n), first, last, target});
  }
  // Entries the parser refused are reported after the rules for the good ones.
  for (const std::string &why : skipped) rf.skip(why);
}

// Step 5 for rule n.
void restriction_rules(const FwContext &ctx, RuleFile &rf, int n, TelemetryKeys &keys) {
  std::string rule = ctx.cfg.nget("filter_rule%d", n);
  if (rule.empty()) return;
  std::string status = marker_value(rule, "$STAT:");
  std::string target;
  // Status 1 sends the selected clients straight to the drop target; status 2 sends them to the
  // advgrp chain, except for rule 14, which drops as well. Any other status adds nothing to the
  // chains, though schedule_jumps, which tests only for a non-empty rule, may still write the
  // jump.
  if (status == "1" || (status == "2" && n == 14))
    target = ctx.drop_target;
  else if (status == "2")
    target = "advgrp_" + num(n);
  else
    return;
  std::vector<std::string> ifs = rule_interfaces(marker_value(rule, "$IF:"));
  mac_rules(ctx, rf, n, ifs, target);
  ip_group_rules(ctx, rf, n, ifs, target);
  port_rules(ctx, rf, n, ifs, target);
  // Runs for both statuses, so a status 1 rule also fills its advgrp chain and can set the DNS
  // keys.
  service_group_rules(ctx, rf, n, keys);
}

// An item of filter_ip_grp<n>: the networks it covers, or why it has none.
bool ip_item(const FwContext &ctx, const std::string &word, std::vector<std::string> *items,
             std::string *why) {
  size_t dash = word.find('-');
  if (dash == std::string::npos) {
    long host;
    if (!parse_int_in(word, 0, 255, &host)) return *why = "not a host number", false;
    // Zero marks an unused slot: it succeeds without adding an item, so nothing is logged.
    if (host == 0) return true;
    if (!ctx.cclass_ok) return *why = "no LAN prefix to complete it", false;
    items->push_back(ctx.lan_cclass + word);
    return true;
  }
  std::string a = word.substr(0, dash), b = word.substr(dash + 1);
  if (a.find('.') == std::string::npos || b.find('.') == std::string::npos) {
    // Tested before the prefix is needed, so an unused "0-0" is accepted even when there is no LAN
    // prefix.
    if (a == "0" && b == "0") return true;
    if (!ctx.cclass_ok) return *why = "no LAN prefix to complete it", false;
    a = ctx.lan_cclass + a, b = ctx.lan_cclass + b;
  }
  if (a == "0.0.0.0" && b == "0.0.0.0") return true;
  std::optional<Ipv4> lo = Ipv4::parse(a), hi = Ipv4::parse(b);
  if (!lo || !hi) return *why = "not an address range", false;
  if (lo->value > hi->value) return *why = "the range is reversed", false;
  *items = split_words(range_to_prefixes(*lo, *hi));
  return true;
}

}  // namespace

std::string marker_value(std::string_view rule, std::string_view marker) {
  size_t at = rule.find(marker);
  if (at == std::string_view::npos) return "";
  std::string_view rest = rule.substr(at + marker.size());
  // Without a further '$' the rest of the text is the value. "$STAT:2$IF:eth1" gives "2" for
  // "$STAT:" and "eth1" for "$IF:".
  return std::string(rest.substr(0, rest.find('$')));
}

void ip_group_rules(const FwContext &ctx, RuleFile &rf, int n, const std::vector<std::string> &ifs,
                    const std::string &target) {
  std::string key = "filter_ip_grp" + num(n);
  for (const std::string &word : split_words(ctx.cfg.get(key.c_str()))) {
    std::vector<std::string> items;
    std::string why;
    if (!ip_item(ctx, word, &items, &why)) {
      rf.skip(key + ": skipped \"" + printable(word) + "\", " + why);
      continue;
    }
    for (const std::string &item : items) {
      // %s takes a single address as well as a network, which covers both forms ip_item produces.
      // Each item is matched as source and as destination.
      per_interface(rf, ifs, "grp_%n %I -s %s -j %t", {num(n), item, target});
      per_interface(rf, ifs, "grp_%n %I -d %s -j %t", {num(n), item, target});
    }
  }
}

// Reads nvram directly, not through a FwContext, so it needs no build in progress. A stored web
// host or URL list counts even when the rule itself is empty, and the status must stand at the
// very start of the rule.
bool restrictions_present() {
  for (int n = 1; n <= kRestrictionRules; ++n) {
    std::string rule = nvram_nget("filter_rule%d", n);
    if (*nvram_nget("filter_web_host%d", n) || *nvram_nget("filter_web_url%d", n) ||
        rule.rfind("$STAT:1", 0) == 0 || rule.rfind("$STAT:2", 0) == 0)
      return true;
  }
  return false;
}

void build_access_rules(const FwContext &ctx, RuleFile &rf) {
  schedule_jumps(ctx, rf);
  // Shared by all the rules, so the DNS keys are set once, after the last rule has been seen.
  TelemetryKeys keys;
  for (int n = 1; n <= kRestrictionRules; ++n) restriction_rules(ctx, rf, n, keys);
  // The DNS server answers the blocked services' names locally.
  if (keys.service_selected) rf.set_key("dnsmasq_telemetry", "0");
  // Written on every build, so a flag from an earlier selection is reset to 0; dnsmasq_telemetry
  // above is left alone when no service is selected.
  rf.set_key("dnsmasq_ms_telemetry", keys.ms ? "1" : "0");
  rf.set_key("dnsmasq_ubnt_telemetry", keys.ubnt ? "1" : "0");
  port_trigger_rules(ctx, rf);
}
