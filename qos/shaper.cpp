// The queue tree, its rate table and the QoS marks (see shaper.h).
#include "qos/shaper.h"

#include <algorithm>

#include "qos/marks.h"

namespace {

// Built on first use, not at every start of the program.
const std::vector<QosLevel> &levels() {
  // The table is allocated once and never deleted, so references handed out by qos_levels() stay
  // valid even while static objects are destroyed at exit. Each row reads level, IPv4 filter prio,
  // IPv6 filter prio, share in percent, htb prio.
  static const std::vector<QosLevel> *table = new std::vector<QosLevel>{
      {100, 15, 16, 25, 0}, {10, 13, 14, 20, 1}, {20, 11, 12, 15, 2},
      {30, 9, 10, 10, 3},   {40, 3, 4, 5, 4},
  };
  return *table;
}
// The level shares add up to 25 + 20 + 15 + 10 + 5 = 75, so this 25 fills the link exactly;
// raising either side means lowering the other.
constexpr int kClientPoolPct = 25;
// A client's classes below its parent: offset from the base, the level whose
// traffic it takes (0: the client's default), its htb priority.
struct ClientSlot {
  int offset, level, prio;
};
// The -1 of the default slot is a placeholder: client_classes replaces it with the prio of the
// client's own level.
const ClientSlot kClientSlots[] = {{1, 100, 0}, {2, 10, 1}, {3, 0, -1},
                                   {4, 20, 2},  {5, 30, 3}, {6, 40, 4}};
// tc accepts a single protocol per filter prio under one parent, hence one number for each IP
// version. All clients can share them because their filters differ by mark.
constexpr int kClientFilterPrio4 = 17, kClientFilterPrio6 = 18;
// Lower numbers are tried first, so this must stay below every filter prio in the level table (the
// smallest there is 3).
constexpr int kAckFilterPrio = 1;

// tc reads these digits as hexadecimal: client class 210 is minor 0x210, while its mark carries
// the plain number 210.
std::string minor_text(int level) { return std::to_string(level); }
// Percentages of slow links round down to 0 (5 % of 10 kbit/s), and tc treats a zero htb rate as
// missing, so 1 is the floor.
std::string kbit(long rate) { return std::to_string(std::max(rate, 1L)) + "kbit"; }

int prio_of(int level) {
  for (const QosLevel &l : levels())
    if (l.level == level) return l.htb_prio;
  return 3;  // the standard level's
}

}  // namespace

// The leading 5 is the instruction count and must follow any change to the program. On a mismatch
// the jump skips one instruction, the matching return.
std::string bpf_mark_program(uint32_t value, uint32_t mask) {
  // ld #mark (SKF_AD_OFF + SKF_AD_MARK); and #mask; jeq #value, 0, 1;
  // ret #-1 (the filter's flowid); ret #0 (no match).
  return "5,32 0 0 4294963220,84 0 0 " + std::to_string(mask) + ",21 0 1 " +
         std::to_string(value) + ",6 0 0 4294967295,6 0 0 0";
}

// The bound is the width of the field, not the five levels, so client class numbers such as 213
// get marks through the same path.
std::string qos_nfmark(int level) {
  if (level < 0 || level > marks::kQosMaxLevel) return "";
  return marks::text(uint32_t(level) << marks::kQosShift, marks::kQosMask);
}

TcMark get_tcfmark(int level) {
  if (level < 0 || level > marks::kQosMaxLevel) return {};
  return {marks::hex(uint32_t(level) << marks::kQosShift), marks::hex(marks::kQosMask)};
}

std::string get_NFServiceMark(std::string_view service, long n) {
  // The range is checked on the long before narrowing to int, so a huge n cannot wrap into a valid
  // level.
  if (service == "QOS") return n >= 0 && n <= marks::kQosMaxLevel ? qos_nfmark(int(n)) : "";
  struct Field {
    const char *name;
    int shift;
    uint32_t mask;
  };
  static const Field kFields[] = {{"HOTSPOT", marks::kHotspotShift, marks::kHotspotMask},
                                  {"FORWARD", marks::kForwardShift, marks::kForwardMask}};
  // Shifting the mask down gives the largest number the field holds. Zero is refused here, unlike
  // for QOS, where level 0 is valid.
  for (const Field &f : kFields)
    if (service == f.name && n >= 1 && n <= long(f.mask >> f.shift))
      return marks::text(uint32_t(n) << f.shift, f.mask);
  return "";
}

const std::vector<QosLevel> &qos_levels() { return levels(); }

bool is_qos_level(int level) {
  return std::any_of(levels().begin(), levels().end(),
                     [&](const QosLevel &l) { return l.level == level; });
}

// With base 210, level 20 gives 214; level 0 or an unknown level gives 213.
int client_class(int base, int level) {
  for (const ClientSlot &s : kClientSlots)
    if (s.level && s.level == level) return base + s.offset;
  return base + 3;
}

// ---------------------------------------------------------------------------

void QosTree::init_qos(TreeKind kind, long uplink, long downlink, const std::string &wan_device,
                       int mtu, const std::string &imq_device, const std::string &leaf,
                       const std::string &lan_device) {
  kind_ = kind;
  mtu_ = mtu;
  leaf_ = leaf;
  const std::pair<const std::string *, long> devs[] = {
      {&wan_device, uplink}, {&imq_device, downlink}, {&lan_device, kLanRate}};
  for (int dir = 0; dir < 3; ++dir) {
    const std::string &dev = *devs[dir].first;
    // A device named twice keeps its first rate and direction, since a second root qdisc on it
    // would be refused.
    if (dev.empty() || std::find(devices_.begin(), devices_.end(), dev) != devices_.end()) continue;
    links_.push_back({dev, std::max(devs[dir].second, 1L), dir});
    devices_.push_back(dev);
  }
}

// Appends one line, or none when match_ is MarkMatch::None; callers must not count on a result.
void QosTree::mark_filter(std::vector<std::string> &out, const std::string &dev, bool v6,
                          int prio, int level) const {
  std::string head = "filter add dev " + dev + " protocol " + (v6 ? "ipv6" : "ip") +
                     " parent 1: prio " + std::to_string(prio);
  std::string flow = " flowid 1:" + minor_text(level);
  TcMark m = get_tcfmark(level);
  if (match_ == MarkMatch::U32)
    out.push_back(head + " u32 match mark " + m.value + " " + m.mask + flow);
  else if (match_ == MarkMatch::Bpf)
    out.push_back(head + " bpf bytecode \"" +
                  bpf_mark_program(uint32_t(level) << marks::kQosShift, marks::kQosMask) + "\"" +
                  flow);
}

// Needs init_qos first: a device without a tree is silently ignored. The ipv6 argument decides
// here, whereas client filters follow the constructor's flag.
void QosTree::level_filters(const std::string &device, bool ipv6) {
  if (std::find(devices_.begin(), devices_.end(), device) == devices_.end()) return;
  for (int v6 = 0; v6 <= (ipv6 ? 1 : 0); ++v6)
    for (const QosLevel &l : levels()) {
      std::vector<std::string> lines;
      mark_filter(lines, device, v6, v6 ? l.filter_prio6 : l.filter_prio4, l.level);
      for (std::string &t : lines) filters_.push_back({device, t});
    }
}

// Offset 33 is the TCP flags byte only behind a 20-byte IP header (20 + 13), which is why the
// header length is matched too.
void QosTree::init_ackprio(const std::string &device) {
  if (std::find(devices_.begin(), devices_.end(), device) == devices_.end()) return;
  // IPv4 header of 20 bytes, total length below 64, TCP flags exactly ACK.
  filters_.push_back({device, "filter add dev " + device + " parent 1: protocol ip prio " +
                                  std::to_string(kAckFilterPrio) +
                                  " u32 match ip protocol 6 0xff match u8 0x05 0x0f at 0"
                                  " match u16 0x0000 0xffc0 at 2 match u8 0x10 0xff at 33"
                                  " flowid 1:100"});
}

// Only records the client; the rates are indexed by Link::direction, so their order must stay up,
// down, LAN.
void QosTree::add_client_classes(int base, long up, long down, long lan, int level) {
  clients_.push_back({base, {up, down, lan}, level});
}

// connmark has to precede mirred, because the redirect takes the packet away and later actions
// would not see it here.
void QosTree::ingress_redirect(const std::string &dev, const std::string &queue_device,
                               bool restore_mark) {
  ingress_.push_back("qdisc add dev " + dev + " handle ffff: ingress");
  ingress_.push_back("filter add dev " + dev +
                     " parent ffff: protocol all prio 10 u32 match u32 0 0" +
                     (restore_mark ? " action connmark" : "") +
                     " action mirred egress redirect dev " + queue_device);
}

// A negative prio leaves the option out. HFSC has no prio or quantum, so both are dropped for that
// kind. The quantum is one full frame: MTU plus the 14-byte Ethernet header.
std::string QosTree::cls(const Link &l, const std::string &parent, int minor, long rate,
                         long ceil, int prio) const {
  std::string head = "class add dev " + l.dev + " parent " + parent + " classid 1:" +
                     minor_text(minor);
  if (kind_ == TreeKind::Hfsc) return head + " hfsc sc rate " + kbit(rate) + " ul rate " + kbit(ceil);
  std::string out = head + " htb rate " + kbit(rate) + " ceil " + kbit(ceil);
  if (prio >= 0) out += " prio " + std::to_string(prio);
  return out + " quantum " + std::to_string(mtu_ + 14);
}

// The handle repeats the class minor, which keeps it unique on the device.
std::string QosTree::leaf_of(const Link &l, int minor, long ceil) const {
  std::string head = "qdisc add dev " + l.dev + " parent 1:" + minor_text(minor) + " handle " +
                     minor_text(minor) + ": ";
  if (leaf_ == "sfq") return head + "sfq perturb 10";
  if (leaf_ == "pfifo") {
    // About 200 ms of the class's ceiling: a long queue only adds delay.
    long packets = std::clamp(ceil * 25 / std::max(mtu_, 576), 16L, 1000L);
    return head + "pfifo limit " + std::to_string(packets);
  }
  return head + leaf_;
}

void QosTree::client_classes(const Link &l, const Client &c, std::vector<std::string> &out) const {
  long ceil = c.rate[l.direction] > 0 ? std::min(c.rate[l.direction], l.rate) : l.rate;
  // The pool is divided at rendering time, when the number of clients is final. On a 100000 kbit/s
  // link two clients get 12500 each, and each of their six classes 2083. The minimum of 6 leaves
  // every class 1 kbit/s unless the ceiling is lower still.
  long share = l.rate * kClientPoolPct / 100 / long(clients_.size());
  long rate = std::min(std::max(share, 6L), ceil);
  out.push_back(cls(l, "1:1", c.base, rate, ceil, -1));
  for (const ClientSlot &s : kClientSlots) {
    int minor = c.base + s.offset;
    out.push_back(cls(l, "1:" + minor_text(c.base), minor, rate / 6, ceil,
                      s.level ? s.prio : prio_of(c.level)));
    out.push_back(leaf_of(l, minor, ceil));
  }
}

void QosTree::classes_of(const Link &l, std::vector<std::string> &out) const {
  const char *root = kind_ == TreeKind::Hfsc ? "hfsc" : "htb";
  out.push_back("qdisc add dev " + l.dev + " root handle 1: " + root + " default " +
                minor_text(kQosDefaultLevel));
  // Class 1:1 spans the whole link; levels and clients hang below it so that they can borrow each
  // other's unused rate.
  out.push_back(cls(l, "1:", 1, l.rate, l.rate, -1));
  for (const QosLevel &lv : levels()) {
    out.push_back(cls(l, "1:1", lv.level, l.rate * lv.share_pct / 100, l.rate, lv.htb_prio));
    out.push_back(leaf_of(l, lv.level, l.rate));
  }
  for (const Client &c : clients_) client_classes(l, c, out);
}

// Classes come before the filters whose flowid names them, and ingress redirects come last, so
// traffic is diverted only once the queue device has its tree.
std::vector<std::string> QosTree::tc_lines() const {
  std::vector<std::string> out;
  for (const Link &l : links_) classes_of(l, out);
  for (const Filter &f : filters_) out.push_back(f.text);
  for (const Link &l : links_)
    for (const Client &c : clients_)
      for (int v6 = 0; v6 <= (ipv6_ ? 1 : 0); ++v6)
        for (const ClientSlot &s : kClientSlots)
          mark_filter(out, l.dev, v6, v6 ? kClientFilterPrio6 : kClientFilterPrio4,
                      c.base + s.offset);
  out.insert(out.end(), ingress_.begin(), ingress_.end());
  return out;
}

std::vector<std::string> deinit_qos_lines(const std::vector<std::string> &devices,
                                          const std::string &ingress_device) {
  std::vector<std::string> out;
  // Deleting the root qdisc also removes the classes, leaves and filters attached to it; the
  // ingress hook is separate and needs its own line.
  for (const std::string &d : devices) out.push_back("qdisc del dev " + d + " root");
  if (!ingress_device.empty()) out.push_back("qdisc del dev " + ingress_device + " ingress");
  return out;
}
