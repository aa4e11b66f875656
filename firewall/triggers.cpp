// Port triggers (trigger_out): outbound traffic from the LAN to a trigger
// port opens the related ports inbound for that client, through the TRIGGER
// hooks of the nat table and the FORWARD chain.
#include "firewall/records.h"
#include "firewall/restrictions.h"
#include "framework/platform/text/words.h"

namespace {

// port_trigger: name:state:protocol:first:last:related first:related last.
struct PortTrigger {
  std::string name;
  bool enabled = true;
  Proto proto = Proto::Tcp;
  uint16_t first = 0, last = 0, rel_first = 0, rel_last = 0;
};

// Never rejects a record: any text but "off", even an empty one, leaves the trigger enabled.
bool trigger_state(std::string_view s, PortTrigger &t) {
  t.enabled = s != "off";
  return true;
}

// The number is the field's zero-based place in the record, so a change of the stored format must
// be matched here.
const Field<PortTrigger> kTriggerFields[] = {
    {"name", 0, text_field<&PortTrigger::name>},
    {"state", 1, trigger_state},
    {"protocol", 2, proto_field<&PortTrigger::proto>},
    {"first port", 3, port_field<&PortTrigger::first>},
    {"last port", 4, port_field<&PortTrigger::last>},
    {"first related port", 5, port_field<&PortTrigger::rel_first>},
    {"last related port", 6, port_field<&PortTrigger::rel_last>},
};

// The values fill the % places strictly in order, so template and list must change together.
// Protocol Both needs two rules, because --dport works only with a named protocol; each uses
// --trigger-proto all, so either one opens the related ports for both. Ports 6660 to 6670 relating
// to 113 give --dport 6660:6670 and --trigger-relate 113-113 twice.
void trigger_lines(RuleFile &rf, const PortTrigger &t) {
  std::string f = num(t.first), l = num(t.last), rf_ = num(t.rel_first), rl = num(t.rel_last);
  if (t.proto != Proto::Both) {
    const char *p = t.proto == Proto::Tcp ? "tcp" : "udp";
    rf.rule("-A",
            "trigger_out -p %w -m %w --dport %p:%p -j TRIGGER --trigger-type out --trigger-proto "
            "%w --trigger-match %p-%p --trigger-relate %p-%p",
            {p, p, f, l, p, f, l, rf_, rl});
    return;
  }
  for (const char *p : {"tcp", "udp"})
    rf.rule("-A",
            "trigger_out -p %w --dport %p:%p -j TRIGGER --trigger-type out --trigger-proto all "
            "--trigger-match %p-%p --trigger-relate %p-%p",
            {p, f, l, f, l, rf_, rl});
}

}  // namespace

void port_trigger_rules(const FwContext &ctx, RuleFile &rf) {
  int position = 0;
  for (const std::string &word : split_words(ctx.cfg.get("port_trigger"))) {
    RecordIssue issue;
    std::optional<PortTrigger> t = parse_record(word, ">:", kTriggerFields, &issue);
    // Counts every word, including skipped and disabled ones, so a message points at the entry's
    // place in the stored list.
    issue.position = position++;
    if (!t) {
      issue.record = printable(issue.record);
      rf.skip("port_trigger: skipped " + issue.message());
      continue;
    }
    // Comes before the range check, so a disabled trigger with reversed ports is passed over
    // without a message.
    if (!t->enabled) continue;
    // Equal ends are valid and mean a single port.
    if (t->first > t->last || t->rel_first > t->rel_last) {
      rf.skip("port_trigger " + printable(t->name) + ": skipped, a port range is reversed");
      continue;
    }
    // The record spans both rules of a Both trigger.
    rf.begin_record("port trigger " + printable(t->name));
    trigger_lines(rf, *t);
    rf.end_record();
  }
}
