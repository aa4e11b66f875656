// The IPv4 firewall: one rule file rendered in memory from the configuration,
// then written whole and loaded in one batch.  See firewall/README.md.
#pragma once

#include "firewall/firewall.h"

#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Build context: everything the renderers need from the running system,
// gathered once per build so that rendering reads only this and the store.
struct FwContext {
  std::string wan_face;              // interface carrying the WAN address ("" when none)
  std::string wan_addr;              // WAN address, "0.0.0.0" when unknown
  std::string lan_face;              // lan_ifname
  std::string lan_ipaddr;            // lan_ipaddr as stored
  std::string lan_cclass;            // "a.b.c." of lan_ipaddr, or "xxx.xxx.xxx."
  bool cclass_ok = false;            // lan_ipaddr parsed, so lan_cclass completes host numbers
  std::vector<std::string> if_list;  // every interface, sorted
  std::set<std::string> bridges;     // the interfaces of if_list that are bridges
  int web_lan_port = 80;
  bool gateway = true;      // has_gateway()
  bool wan_active = false;  // wanactive(wan_addr)
  bool wan_is_vlan = false;
  bool multicast = false;  // multicast routing to the LAN
  bool dmz_active = false;
  bool remote_web = false, remote_ssh = false, remote_telnet = false;
  int webfilter_bits = 0;
  bool log_on = false;  // log_enable 1 and log_level above 0
  std::string drop_target = "DROP", accept_target = "ACCEPT";
  std::string reject_target = "REJECT --reject-with tcp-reset";
  std::string dual_face, dual_addr;  // the second link of dual access
};

// Reads the running system and the store (build sequence step 8).
FwContext fw_context_from_system();
// The parts of the context that come from the store alone; the system facts
// (interfaces, WAN state) must already be set.  Used by the function above
// and by tests.
void fw_context_from_store(FwContext &ctx);

bool is_separate_network(const FwContext &ctx, const std::string &ifname);
bool dual_access();
// Radio's br1 bridge is enabled and neither NATed one way nor the other.
bool br1_routed(int radio);

// ---------------------------------------------------------------------------
// A direct action the build takes besides the rule file (interface aliases,
// the raw table, kernel settings).  Collected while rendering, run in order
// before the load.
struct FwAction {
  enum Kind { Run, RunSilent, ProcNet, Insmod, VpnModules } kind;
  std::vector<std::string> args;  // argv; {path, value} for ProcNet; {list} for Insmod
};

// ---------------------------------------------------------------------------
// The rule file being rendered, with the one builder every rule line passes
// through.  A format names the kind of each value:
//   %i interface name   %a IPv4 address   %p port (1-65535)   %n number
//   %w word of [A-Za-z0-9_.:-]   %t a target or chain chosen by the build
//   %m MAC address      %c network a.b.c.d/n   %k dotted netmask
//   %s source (address or network)               %% a percent sign
// A value that is not of its kind never reaches the text: the line (or the
// whole record, while one is open) is skipped and one log line says why.
class RuleFile {
 public:
  std::string text;      // the file, line by line
  std::string deferred;  // filter rules collected while the nat table is written
  std::vector<FwAction> actions;

  void raw(std::string_view lines);  // headers, chain declarations, COMMIT
  // A rule line: prefix ("-A PREROUTING", "-A", ...) and checked text.
  bool rule(const char *prefix, const char *fmt, std::initializer_list<std::string_view> args);
  // A filter rule kept for the FORWARD chain (its text starts with "-A FORWARD",
  // "-I INPUT" or "-A upnp").
  bool defer(const char *fmt, std::initializer_list<std::string_view> args);
  void run(std::vector<std::string> argv, bool silent = false);
  // A program run with checked values (the same kinds as rule lines).
  bool command(bool silent, const char *fmt, std::initializer_list<std::string_view> args);
  void procnet(std::string path, std::string value);
  void insmod(std::string list);

  // Record scope: the lines of one configuration record land together, or
  // none of them when one value is invalid.
  void begin_record(std::string what);
  bool end_record();
  // Logs a skipped item once per build.
  void note(const std::string &message);
  const std::vector<std::string> &notes() const { return notes_; }

 private:
  bool format(std::string &out, const char *fmt, std::initializer_list<std::string_view> args,
              std::string &why);
  bool emit(std::string &dest, const char *prefix, const char *fmt,
            std::initializer_list<std::string_view> args);
  bool in_record_ = false, record_ok_ = true;
  std::string record_, record_text_, record_deferred_, record_why_;
  std::vector<FwAction> record_actions_;
  std::set<std::string> logged_;
  std::vector<std::string> notes_;
};

std::string num(long n);
void fw_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Printable form of a value for a log line.
std::string printable(std::string_view s);

// ---------------------------------------------------------------------------
// Renderers.  render_ruleset is the whole file; the others are its stages.
std::string render_ruleset(FwContext &ctx, RuleFile &rf);
void render_mangle(const FwContext &ctx, RuleFile &rf);
void render_nat(const FwContext &ctx, RuleFile &rf);
void render_filter(FwContext &ctx, RuleFile &rf);

// nat table stages
void redirect_dns(const FwContext &ctx, RuleFile &rf, const char *except_face);
void conntrack_bypass(RuleFile &rf);
void nat_destination(const FwContext &ctx, RuleFile &rf);
void nat_source(const FwContext &ctx, RuleFile &rf);
void one_to_one_nat(const FwContext &ctx, RuleFile &rf, int source_stage);
// Prefixes that exactly cover the range lo..hi, each followed by a blank.
std::string range_to_prefixes(const char *start, const char *end);

// filter table stages
void input_rules(const FwContext &ctx, RuleFile &rf);
void bridge_rules(const FwContext &ctx, RuleFile &rf, const char *chain, bool forward);
void forward_rules(FwContext &ctx, RuleFile &rf);

// Access restrictions and port triggers, written after the FORWARD chain.
void build_access_rules(const FwContext &ctx, RuleFile &rf);
bool restrictions_present();
// The IPv6 filter, programmed after the IPv4 load.
void build_ipv6_filter(const FwContext &ctx);

// ---------------------------------------------------------------------------
// What the running system offers: lines whose match or target it lacks are
// left out before the load.
struct FwOffers {
  bool trigger = true, imq = true, webstr = true, layer7 = true, ipp2p = true,
       mac_destination = true;
};
FwOffers probe_offers();
// Drops the lines the system cannot load, one log line each.
std::string drop_unsupported(const std::string &text, const FwOffers &offers,
                             std::vector<std::string> *dropped = nullptr);

// Loads the rule file with iptables-restore, leaving out a rejected line and
// loading again, within a bound.  Leaves the loaded text in /tmp/.ipt.
// Returns true when a rule set is in force.
struct LoadReport {
  bool loaded = false;
  int restores = 0;
  std::vector<std::string> rejected;
};
LoadReport load_ruleset(const std::string &text);

// ---------------------------------------------------------------------------
// The lock shared by the build, the teardown and the schedule switches.
