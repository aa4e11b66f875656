// The IPv4 firewall's pieces: facts about the running system, the context
// derived from them and the configuration, the rule builder, the renderers
// (pure functions of a ConfigView and the facts), the probe, the load and the
// steps that follow it.  See firewall/README.md.
#pragma once

#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "firewall/firewall.h"
#include "firewall/records.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/config_view.h"

// ---------------------------------------------------------------------------
// Facts about the running system, gathered once per build by the context
// code (context.cpp); the renderers read nothing else from the system.
struct FwFacts {
  std::string wan_face;              // interface carrying the WAN address ("" when none)
  std::string wan_addr = "0.0.0.0";  // WAN address, "0.0.0.0" when unknown
  std::vector<std::string> if_list;  // every interface, sorted
  std::set<std::string> bridges;     // the interfaces of if_list that are bridges
  bool gateway = true;               // has_gateway()
  bool wan_active = false;           // wanactive(wan_addr)
  bool wan_is_vlan = false;
  bool multicast = false;            // multicast routing to the LAN
  bool dual_access = false;          // a second link next to a PPP WAN
  std::string dual_face, dual_addr;  // that link and its address
  bool restricted = false;           // an access restriction is in force now
  // The local time the access restrictions' schedules are read against
  // (hour * 100 + minute, weekday 0 Sunday), and whether their state files
  // can be written.
  int clock_now = 0, clock_weekday = 0;
  bool schedule_files = true;
};

// Reads the running system (build sequence step 8).
FwFacts fw_facts_from_system();
bool dual_access();

// The facts plus what every stage derives from the configuration, computed
// once per build (pure: no store, no system).
struct FwContext : FwFacts {
  // with_records: the configuration records are read too (the rule sets of
  // our own need none).
  FwContext(const ConfigView &config, const FwFacts &facts, bool with_records = true);

  const ConfigView &cfg;
  std::string lan_face;    // lan_ifname
  std::string lan_ipaddr;  // lan_ipaddr as stored
  std::string lan_cclass;  // "a.b.c." of lan_ipaddr, or "xxx.xxx.xxx."
  bool cclass_ok = false;  // lan_ipaddr parsed, so lan_cclass completes host numbers
  std::string lan_netmask;
  std::string lan_prefix;  // prefix length of lan_netmask, "" when it is no netmask
  int web_lan_port = 80;
  bool filter_off = false;  // filter "off"
  bool dmz_active = false;
  bool remote_web = false, remote_ssh = false, remote_telnet = false;
  int webfilter_bits = 0;
  bool log_on = false;  // log_enable 1 and log_level above 0
  std::string drop_target = "DROP", accept_target = "ACCEPT";
  std::string reject_target = "REJECT --reject-with tcp-reset";
  FwRecords records;
  std::vector<std::string> skipped;  // records that did not parse
};

bool is_separate_network(const FwContext &ctx, const std::string &ifname);
// Radio's br1 bridge is enabled and neither NATed one way nor the other.
bool br1_routed(const ConfigView &cfg, int radio);
// The prefix length of a dotted netmask, "" when it is none.
std::string prefix_length(std::string_view netmask);

// ---------------------------------------------------------------------------
// A direct action the build takes besides the rule file (interface aliases,
// the raw table, kernel settings).  Collected while rendering, run in order
// before the load.
struct FwAction {
  enum Kind { Run, RunSilent, ProcNet, Insmod, VpnModules, Log, SetKey, ScheduleFiles } kind;
  // argv; {path, value} for ProcNet; {list} for Insmod; {tag, message} for
  // Log; {key, value} for SetKey; {rule state, crontab} for ScheduleFiles
  std::vector<std::string> args;
};

// One line of the rule file and the configuration record it belongs to: the
// load leaves a record out whole when any of its lines is rejected.
struct RuleLine {
  std::string text;
  int record = 0;  // 0: no record
};

// What the renderers return: the rule file, what was left out and why, the
// direct actions, and the names of the records by id.
struct FwRuleset {
  std::vector<RuleLine> lines;
  std::vector<std::string> records{""};  // records[id]; 0 is no record
  std::vector<std::string> skipped;
  std::vector<FwAction> actions;

  std::string text() const;
};

// The values of a rule line (valid for the call they are passed to).
struct RuleArgs {
  const std::string_view *first = nullptr, *last = nullptr;
  const std::string_view *begin() const { return first; }
  const std::string_view *end() const { return last; }
};

// The one builder every rule line passes through.  A format names the kind
// of each value:
//   %i interface name   %a IPv4 address   %p port (1-65535)   %n number
//   %w word of [A-Za-z0-9_.:-]   %t a target or chain chosen by the build
//   %m MAC address      %c network a.b.c.d/n   %k dotted netmask
//   %s source (address or network)               %% a percent sign
//   %q text for a quoted argument: printable, no quote or backslash
// A value that is not of its kind never reaches the text: the line (or the
// whole record, while one is open) is skipped, with one line in skipped.
class RuleFile {
 public:
  void raw(std::string_view lines);  // headers, chain declarations, COMMIT
  // A rule line: prefix ("-A PREROUTING", "-A", ...) and checked text.
  bool rule(const char *prefix, const char *fmt, std::initializer_list<std::string_view> args) {
    return emit_rule(prefix, fmt, {args.begin(), args.end()});
  }
  bool rule(const char *prefix, const char *fmt, const std::vector<std::string_view> &args) {
    return emit_rule(prefix, fmt, {args.data(), args.data() + args.size()});
  }
  // A filter rule kept for the FORWARD chain (its text starts with "-A FORWARD",
  // "-I INPUT" or "-A upnp").
  bool defer(const char *fmt, std::initializer_list<std::string_view> args);
  // The deferred rules, at this place of the file.
  void place_deferred();
  // The raw table (connection tracking bypass): written only when the build
  // says what it holds, as a table of its own at the end of the file.  A
  // rule for its PREROUTING chain; or the table emptied.
  bool raw_table_rule(const char *fmt, std::initializer_list<std::string_view> args);
  void raw_table_empty() { raw_table_ = true; }
  void place_raw_table();
  void run(std::vector<std::string> argv, bool silent = false);
  // A program run with checked values (the same kinds as rule lines).
  bool command(bool silent, const char *fmt, std::initializer_list<std::string_view> args);
  void procnet(std::string path, std::string value);
  void insmod(std::string list);
  // The VPN pass-through modules, reloaded when pptp_pass changed.
  void vpn_modules();
  // A line for the system log under tag, written when the actions run.
  void log(std::string tag, std::string message);
  // A configuration key set (when it differs) as the actions run.
  void set_key(std::string key, std::string value);
  // The access restrictions' schedule state and lines, written as the
  // actions run.
  void schedule_files(std::string rule_state, std::string crontab);

  // Record scope: the lines of one configuration record land together, or
  // none of them when one value is invalid.
  void begin_record(std::string what);
  bool end_record();
  // Something left out; each message once per build.
  void skip(const std::string &message);

  const FwRuleset &result() const { return out_; }
  FwRuleset take();

 private:
  bool emit_rule(const char *prefix, const char *fmt, RuleArgs args);
  bool format(std::string &out, const char *fmt, RuleArgs args, std::string &why);
  bool emit(std::vector<RuleLine> &dest, const char *prefix, const char *fmt, RuleArgs args);
  void act(FwAction a);
  FwRuleset out_;
  std::vector<RuleLine> deferred_, raw_rules_;
  bool raw_table_ = false;
  bool in_record_ = false, record_ok_ = true;
  int record_ = 0;
  std::string record_why_;
  std::vector<RuleLine> record_lines_, record_deferred_;
  std::vector<FwAction> record_actions_;
  std::set<std::string> noted_;
};

std::string num(long n);
void fw_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Printable form of a value for a log line.
std::string printable(std::string_view s);

// ---------------------------------------------------------------------------
// Renderers: pure functions of the configuration and the facts.
FwRuleset render_firewall(const ConfigView &cfg, const FwFacts &facts);
// The rule set loaded when the one rendered cannot be: the LAN keeps the
// router and the way out, new connections from the WAN side are dropped.
FwRuleset render_fallback(const ConfigView &cfg, const FwFacts &facts);
// The guard of the WAN side for the teardown: the filter rules alone.
FwRuleset render_wan_guard(const ConfigView &cfg, const FwFacts &facts);

// Stages of render_firewall.
void render_mangle(const FwContext &ctx, RuleFile &rf);
void render_nat(const FwContext &ctx, RuleFile &rf);
void render_filter(const FwContext &ctx, RuleFile &rf);
// New connections arriving on the WAN side are dropped, where the router
// filters as a gateway (wan_guarded), or always.
void wan_guard(const FwContext &ctx, RuleFile &rf, bool always = false);
bool wan_guarded(const FwContext &ctx);
// The WAN port (wan_ifname) and the WAN face, those that are not the LAN.
std::vector<std::string> wan_side(const FwContext &ctx);

// nat table stages
void redirect_dns(const FwContext &ctx, RuleFile &rf, const char *except_face);
void conntrack_bypass(const FwContext &ctx, RuleFile &rf);
void nat_destination(const FwContext &ctx, RuleFile &rf);
void nat_source(const FwContext &ctx, RuleFile &rf);
void one_to_one_nat(const FwContext &ctx, RuleFile &rf, int source_stage);
// Prefixes that exactly cover the range lo..hi, each followed by a blank.
std::string range_to_prefixes(Ipv4 lo, Ipv4 hi);

// filter table stages
// The interfaces other than the WAN face, the WAN port and the LAN.
std::vector<std::string> extra_networks(const FwContext &ctx);
void input_rules(const FwContext &ctx, RuleFile &rf);
void bridge_rules(const FwContext &ctx, RuleFile &rf, const char *chain, bool forward);
void forward_rules(const FwContext &ctx, RuleFile &rf);

// Access restrictions and port triggers, written after the FORWARD chain.
void build_access_rules(const FwContext &ctx, RuleFile &rf);
bool restrictions_present();
// The IPv6 filter, programmed after the IPv4 load (ipv6_filter.cpp): with
// IPv6 on the whole filter, with ipv6_enable 0 the minimal one.  Rendered
// before the IPv4 load, so that its modules load with the IPv4 rule set's.
struct Ip6Filter;
Ip6Filter render_ipv6(const FwFacts &facts);
// What it loads: the filter table (policies INPUT and FORWARD DROP, OUTPUT
// ACCEPT; user chains; rules, each the words after "ip6tables"), loaded in
// one batch; the mangle rules, each deleted and then added with its verb;
// the IPv4 INPUT rules inserted at the top when missing; module lists.
struct Ip6Filter {
  struct Mangle {
    const char *verb;  // "-A" or "-I"
    std::vector<std::string> rule;
  };
  std::vector<std::string> chains;
  std::vector<std::vector<std::string>> rules;
  std::vector<Mangle> mangle;
  std::vector<std::vector<std::string>> ipv4_input;
  std::vector<std::string> modules;
  std::vector<std::string> skipped;
};
Ip6Filter render_ipv6_filter(const FwContext &ctx);
// With IPv6 off: the router answers over IPv6 only on loopback, the LAN and
// the extra networks; nothing is forwarded.
Ip6Filter render_ipv6_minimal(const FwContext &ctx);
// The ip6tables-restore text of the filter table.
std::string ip6_restore_text(const Ip6Filter &f);
// Programs the filter; its modules are the caller's to load first.  With a
// started restore (below) the filter table is fed to it, and the rest (a
// failed load's rule-by-rule fallback, the mangle rules, the IPv4 rules
// that go with the filter) waits for apply_ipv6_filter.
struct FedRestore;
void feed_ipv6_filter(const Ip6Filter &f, FedRestore &restore);
void apply_ipv6_filter(const Ip6Filter &f, FedRestore *restore = nullptr);

// ---------------------------------------------------------------------------
// Lines whose match or target the running system lacks (probe_offers,
// firewall.h) are left out before the load.
// Leaves out the lines the system cannot load (with the rest of their
// record), one log line each; returns the lines left out.
std::vector<std::string> drop_unsupported(FwRuleset &rs, const FwOffers &offers);
// The same, the system probed only for the features the lines use.
std::vector<std::string> drop_unsupported(FwRuleset &rs,
                                          const std::function<FwOffers(unsigned)> &probe);

// A restore program started as the build begins, reading its rule set from
// the build: its own start-up (loading its libraries) runs while the
// rule set is rendered, the IPv4 and IPv6 ones side by side.  Its messages go
// to a private file.
struct FedRestore {
  PrivateFile messages;
  FedChild child;
  explicit FedRestore(const char *program);
  // Ends its input, waits and gives its status; err gets its messages.
  int finish(std::string *err);
};

// Loads the rule set with iptables-restore (the first try through first,
// when it runs).  When the load fails, the lines
// iptables-restore rejects are found and left out with the rest of their
// record; when that does not end in a load, the rule set without any record,
// then the records that load with it; when not even that loads, the fallback.
// Leaves the text last loaded (or tried) in /tmp/.ipt.
struct LoadReport {
  bool loaded = false;    // a rule set is in force
  bool fallback = false;  // and it is the fallback
  int restores = 0;
  std::vector<std::string> rejected;  // the lines left out
};
// meanwhile runs once: while the first restore loads what it was fed, or
// before the first load when no restore was started.
LoadReport load_ruleset(const FwRuleset &rs, const std::function<FwRuleset()> &fallback,
                        FedRestore *first = nullptr,
                        const std::function<void()> &meanwhile = nullptr);

// ---------------------------------------------------------------------------
// What the build does after the load, in order.
struct FwBuild {
  const ConfigView &cfg;
  const FwFacts &facts;
  bool loaded;
  const Ip6Filter &ipv6;
  FedRestore *ipv6_restore = nullptr;  // fed with the IPv6 filter table before the IPv4 load
};
struct FwStep {
  const char *what;
  void (*run)(const FwBuild &);
};
const std::vector<FwStep> &after_load_steps();
