// The field tables of the firewall's records.
#include "firewall/records.h"

#include "firewall/firewall_internal.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"

namespace {

// Takes the record type out of a member pointer, so a table entry names only the member:
// state_field<&PortForward::enabled> gets a function that takes a PortForward &.
template <auto M>
using RecordOf = typename record_detail::member_of<decltype(M)>::record;

// Accepts whatever text it is given, so a record is not lost over its state. The comparison is
// exact: "OFF" enables the entry.
template <auto M>
bool state_field(std::string_view s, RecordOf<M> &r) {
  r.*M = s != "off";
  return true;
}

// The name is checked before it is stored, so a record that parses holds a name fit for an
// interface option.
template <auto M>
bool ifname_field(std::string_view s, RecordOf<M> &r) {
  if (!sv_valid_ifname(s)) return false;
  r.*M = std::string(s);
  return true;
}

// A dotted netmask with contiguous ones.
template <auto M>
bool netmask_field(std::string_view s, RecordOf<M> &r) {
  std::optional<Ipv4> m = Ipv4::parse(s);
  if (!m || m->mask_length() < 0) return false;
  r.*M = *m;
  return true;
}

// The allowed source of a port forward: absent or empty for any, else an
// address or a network, kept as written.
bool source_field(std::string_view s, PortForward &r) {
  // The parsed value serves only as a check and is then dropped; the rules get the text itself.
  if (!s.empty() && !Prefix4::parse(s, true)) return false;
  r.source = std::string(s);
  return true;
}

bool range_target_field(std::string_view s, RangeForward &r) {
  if (std::optional<Ipv4> a = Ipv4::parse(s)) {
    r.addr = *a;
    return true;
  }
  long host;
  if (!parse_int_in(s, 1, 254, &host)) return false;
  r.host = static_cast<int>(host);
  return true;
}

// The mapping targets the LAN host with the address's last octet, which
// must name a host (neither 0 nor 255).
bool upnp_address_field(std::string_view s, UpnpMapping &r) {
  std::optional<Ipv4> a = Ipv4::parse(s);
  if (!a || a->octet(3) == 0 || a->octet(3) == 255) return false;
  r.addr = *a;
  return true;
}

// The number in each entry is the field's place in the split record, counted from 0. The trailing
// true on source marks the one field that may be absent; a record that lacks another is skipped.
const Field<PortForward> kForwardFields[] = {
    {"name", 0, text_field<&PortForward::name>},
    {"state", 1, state_field<&PortForward::enabled>},
    {"protocol", 2, proto_field<&PortForward::proto>},
    {"external port", 3, port_field<&PortForward::ext_port>},
    {"LAN address", 4, ipv4_field<&PortForward::lan_addr>},
    {"LAN port", 5, port_field<&PortForward::lan_port>},
    {"source", 6, source_field, true},
};

const Field<RangeForward> kRangeFields[] = {
    {"name", 0, text_field<&RangeForward::name>},
    {"state", 1, state_field<&RangeForward::enabled>},
    {"protocol", 2, proto_field<&RangeForward::proto>},
    {"first port", 3, port_field<&RangeForward::first>},
    {"last port", 4, port_field<&RangeForward::last>},
    {"address", 5, range_target_field},
};

const Field<OneToOne> kOneToOneFields[] = {
    {"name", 0, text_field<&OneToOne::name>},
    {"state", 1, state_field<&OneToOne::enabled>},
    {"public address", 2, ipv4_field<&OneToOne::pub>},
    {"LAN address", 3, ipv4_field<&OneToOne::priv>},
};

const Field<UpnpMapping> kUpnpFields[] = {
    {"external port", 0, port_range_field<&UpnpMapping::ext>},
    {"address", 1, upnp_address_field},
    {"internal port", 2, port_range_field<&UpnpMapping::in>},
    {"protocol", 3, proto_field<&UpnpMapping::proto>},
    {"state", 4, state_field<&UpnpMapping::enabled>},
};

// Names only the two leading fields. The NAT flag at place 5 is tested by nat_flag before the
// record is parsed, so it needs no entry here.
const Field<NatRoute> kNatRouteFields[] = {
    {"network", 0, ipv4_field<&NatRoute::net>},
    {"netmask", 1, netmask_field<&NatRoute::mask>},
};

const Field<BlockedPorts> kBlockedFields[] = {
    {"protocol", 0, proto_field<&BlockedPorts::proto>},
    {"first port", 1, port_field<&BlockedPorts::first>},
    {"last port", 2, port_field<&BlockedPorts::last>},
};

const Field<ExtraBridge> kBridgeFields[] = {
    {"name", 0, ifname_field<&ExtraBridge::name>},
};

// One record; a bad one adds its skip line.
template <class Rec, size_t N>
std::optional<Rec> parse_word(std::string_view word, int position, const char *delims,
                              const Field<Rec> (&fields)[N], std::string_view what,
                              std::vector<std::string> *skipped) {
  RecordIssue issue;
  std::optional<Rec> r = parse_record(word, delims, fields, &issue);
  if (!r) {
    // The parser sees a single word and cannot know where it stood in the list, so the caller's
    // position is filled in before the message is made.
    issue.position = position;
    issue.record = printable(issue.record);
    skipped->push_back(std::string(what) + ": skipped " + issue.message());
  }
  return r;
}

// The records of a blank-separated list, in order; with wanted, only the
// words whose fields it accepts (the others are not the firewall's).
using Wanted = bool (*)(const std::vector<std::string_view> &fields);
// Bad records leave a line in skipped and the walk goes on, so one error does not cost the records
// after it. An empty list gives an empty result.
template <class Rec, size_t N>
std::vector<Rec> parse_list(const char *list, const char *delims, const Field<Rec> (&fields)[N],
                            const char *what, std::vector<std::string> *skipped,
                            Wanted wanted = nullptr) {
  std::vector<Rec> out;
  int position = 0;
  for (std::string_view word : record_detail::words(list, " ")) {
    if (!wanted || wanted(record_detail::split(word, delims)))
      if (auto r = parse_word(word, position, delims, fields, what, skipped))
        out.push_back(std::move(*r));
    // Counts the unwanted words too, so a reported position matches the stored list: with
    // "disable" records in places 0 and 1, a bad third word is still reported with position 2.
    ++position;
  }
  return out;
}

std::vector<OneToOne> read_one_to_one(const ConfigView &cfg, std::vector<std::string> *skipped) {
  std::vector<OneToOne> out;
  int position = 0, alias = 0;
  for (const std::string &word : split_words(cfg.get("forward_ip"))) {
    // Judged by the number of fields alone, before parsing, because a record with a bad address
    // still uses up its alias number. With a good record, a four-field one with a bad address and
    // another good one, the good ones get aliases 0 and 2. A word of three fields uses up no
    // number.
    bool complete = record_detail::split(word, ">:").size() >= 4;
    if (auto r = parse_word(word, position++, ">:", kOneToOneFields, "forward_ip", skipped)) {
      r->alias = alias;
      out.push_back(std::move(*r));
    }
    if (complete) ++alias;
  }
  return out;
}

std::vector<UpnpMapping> read_upnp(const ConfigView &cfg, std::vector<std::string> *skipped) {
  std::vector<UpnpMapping> out;
  // Looks at all 50 keys: an empty one is a gap and does not end the walk. Each key holds one
  // record, so the position is 0 and the key itself names the record in a skip line; index keeps
  // the key's number.
  for (int i = 0; i < 50; ++i) {
    std::string key = "forward_port" + std::to_string(i);
    const char *rec = cfg.get(key.c_str());
    if (!*rec) continue;
    if (auto r = parse_word(rec, 0, ">:,", kUpnpFields, key, skipped)) {
      r->index = i;
      out.push_back(*r);
    }
  }
  return out;
}

// Only routes with the NAT flag are the firewall's; the route code reads
// (and reports) the rest.
bool nat_flag(const std::vector<std::string_view> &f) { return f.size() > 5 && f[5] == "1"; }
// Refused words never reach the parser, so a "disable" record leaves no skip line, while a
// misspelt protocol does.
bool not_disabled(const std::vector<std::string_view> &f) { return f[0] != "disable"; }

// The walk ends at the first record without a name.
std::vector<ExtraBridge> read_bridges(const ConfigView &cfg, std::vector<std::string> *skipped) {
  std::vector<ExtraBridge> out;
  int position = 0;
  for (const std::string &word : split_words(cfg.get("bridges"))) {
    // Only an empty first field ends the walk. A name that is present but not valid costs just its
    // own record.
    if (record_detail::split(word, ">:")[0].empty()) break;
    if (auto r = parse_word(word, position++, ">:", kBridgeFields, "bridges", skipped))
      out.push_back(*r);
  }
  return out;
}

}  // namespace

std::vector<BlockedPorts> read_port_list(const char *list, const char *what,
                                         std::vector<std::string> *skipped) {
  return parse_list(list, ">:", kBlockedFields, what, skipped, not_disabled);
}

FwRecords read_fw_records(const ConfigView &cfg, bool with_upnp,
                          std::vector<std::string> *skipped) {
  FwRecords r;
  r.forwards = parse_list(cfg.get("forward_spec"), ">:", kForwardFields, "forward_spec", skipped);
  r.ranges = parse_list(cfg.get("forward_port"), ">:", kRangeFields, "forward_port", skipped);
  r.one_to_one = read_one_to_one(cfg, skipped);
  if (with_upnp) r.upnp = read_upnp(cfg, skipped);
  r.nat_routes =
      parse_list(cfg.get("static_route"), "><:,", kNatRouteFields, "static_route", skipped, nat_flag);
  r.blocked = read_port_list(cfg.get("filter_port"), "filter_port", skipped);
  r.bridges = read_bridges(cfg, skipped);
  return r;
}

// Going through the number drops leading zeros from a value that parses as a port. The variable is
// read only after a successful parse, which is what sets it.
std::string port_text(const char *value) {
  uint16_t port;
  return parse_port(value, &port) ? std::to_string(port) : std::string(value);
}
