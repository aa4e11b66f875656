// The traffic-shaping library: one queue tree, one rate table and the QoS
// field of the mark plan (qos/marks.h).  Nothing here runs a program: the
// tree is a model that renders the `tc -batch` lines which build it.
//
// Levels.  A level names a class of every tree and a mark: class "1:<level>"
// (the level's decimal digits as tc's hexadecimal minor, so distinct levels
// are distinct classes), mark (level << 8) under the QoS mask.  Level 0 is
// unclassified traffic; it goes to the default class, level 30.
//
//   level  class   share  htb prio  filter prio (IPv4/IPv6)
//   100    1:100   25 %   0         15/16   maximum
//   10     1:10    20 %   1         13/14   premium
//   20     1:20    15 %   2         11/12   express
//   30     1:30    10 %   3          9/10   standard (default)
//   40     1:40     5 %   4          3/4    bulk
//
// Clients.  A client (a MAC or IP address, an interface) has a base number
// b = 210 + 10k and the classes b (its parent, capped at the client's own
// rate) and b+1 .. b+6 below it: b+3 is the client's default, b+1, b+2, b+4,
// b+5, b+6 take the client's traffic of levels 100, 10, 20, 30, 40.  Bases
// ten apart never share a class or a mark, and all lie above the levels.
// The clients share 25 % of the link as their guaranteed rates, so the
// guarantees of a tree never add up to more than the link.  Every class may
// borrow up to its ceiling: the link, or the client's own rate.
//
// Rates are kbit/s; a client rate of 0 means the link's.
#pragma once

#include "network/common/filter_services.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Marks.
// The netfilter mark of a level, "0x<value>/0x<mask>" (--set-xmark, --mark);
// "" for a level outside the QoS field.
std::string qos_nfmark(int level);
// The same as tc writes it after "match mark": value and mask apart.
struct TcMark {
  std::string value, mask;
};
TcMark get_tcfmark(int level);
// The mark of number n of a marking service: "QOS" (a level), "HOTSPOT"
// (1-15), "FORWARD" (1-7); "" for another name or a number outside the
// service's field.
std::string get_NFServiceMark(std::string_view service, long n);

// The five levels, in the order of the table above.
struct QosLevel {
  int level;
  int filter_prio4, filter_prio6;
  int share_pct;
  int htb_prio;
};
const std::vector<QosLevel> &qos_levels();
bool is_qos_level(int level);
constexpr int kQosDefaultLevel = 30;
// The first client's base, and the distance between two clients.
constexpr int kClientBase = 210, kClientStep = 10;
// The client's class that takes its traffic of a level (its default class,
// base + 3, for a level that is none of the five).
int client_class(int base, int level);

// ---------------------------------------------------------------------------
// Services the shaper knows by name: the router's one list
// (network/common/filter_services.h).
const std::vector<FilterService> &get_filters_list();

// ---------------------------------------------------------------------------
// The queue tree.
enum class TreeKind { Htb, Hfsc };
// How the tree's filters match a mark: tc's u32 (where the kernel keeps its
// mark key), a classic BPF program of the bpf classifier, or not at all.
enum class MarkMatch { U32, Bpf, None };
// The bpf classifier's program that matches (mark & mask) == value:
// "5,32 0 0 4294963220,...", as tc's "bytecode" takes it.
std::string bpf_mark_program(uint32_t value, uint32_t mask);

class QosTree {
 public:
  // ipv6: every mark filter gets an IPv6 twin.
  explicit QosTree(bool ipv6 = false, MarkMatch match = MarkMatch::U32)
      : ipv6_(ipv6), match_(match) {}
  // init_qos: the tree with the five levels on the WAN device (the uplink
  // rate), on the inbound queue device (the downlink rate) and, when
  // lan_device is not empty, on the LAN-side queue device (kLanRate).  An
  // empty device gets no tree.  leaf: the queue discipline of the leaf
  // classes ("sfq", "codel", "fq_codel", "pie", "pfifo").
  void init_qos(TreeKind kind, long uplink, long downlink, const std::string &wan_device, int mtu,
                const std::string &imq_device, const std::string &leaf,
                const std::string &lan_device);
  // The level filters of one device (IPv6 twins with ipv6).
  void level_filters(const std::string &device, bool ipv6);
  // Small TCP acknowledgements on the WAN device go to the top class.
  void init_ackprio(const std::string &device);
  // The classes of one client on every device of the tree, with its own
  // rates towards the WAN, from the WAN and on the LAN side, and the level of
  // its default class; and the filters that lead its marks to them.
  void add_client_classes(int base, long up, long down, long lan, int level);
  // Inbound traffic of dev redirected to the queue device by the kernel's
  // ingress hook (when the IMQ target is missing); restore_mark: the
  // connection's mark is put on the packet first (act_connmark).
  void ingress_redirect(const std::string &dev, const std::string &queue_device,
                        bool restore_mark);

  // The `tc -batch` lines (no leading "tc"), in an order tc accepts.
  std::vector<std::string> tc_lines() const;
  bool empty() const { return links_.empty(); }
  const std::vector<std::string> &devices() const { return devices_; }

  static constexpr long kLanRate = 1000000;  // the LAN side: 1 Gbit/s

 private:
  struct Link {
    std::string dev;
    long rate;
    int direction;  // 0 up, 1 down, 2 LAN: which of a client's rates caps it
  };
  struct Client {
    int base;
    long rate[3];
    int level;
  };
  struct Filter {
    std::string dev, text;
  };
  void classes_of(const Link &l, std::vector<std::string> &out) const;
  void client_classes(const Link &l, const Client &c, std::vector<std::string> &out) const;
  std::string cls(const Link &l, const std::string &parent, int minor, long rate, long ceil,
                  int prio) const;
  std::string leaf_of(const Link &l, int minor, long ceil) const;
  void mark_filter(std::vector<std::string> &out, const std::string &dev, bool v6, int prio,
                   int level) const;

  bool ipv6_;
  MarkMatch match_;
  TreeKind kind_ = TreeKind::Htb;
  int mtu_ = 1500;
  std::string leaf_ = "pfifo";
  std::vector<Link> links_;
  std::vector<std::string> devices_;
  std::vector<Client> clients_;
  std::vector<Filter> filters_;
  std::vector<std::string> ingress_;
};

// deinit_qos: the `tc -batch` lines that remove what init_qos built on the
// devices (their root queues) and the ingress hook of an inbound redirect on
// ingress_device (none when empty).
std::vector<std::string> deinit_qos_lines(const std::vector<std::string> &devices,
                                          const std::string &ingress_device);
