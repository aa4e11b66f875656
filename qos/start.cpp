// service qos: start_qos builds the queue tree and the marking chains,
// stop_qos removes them; get_nfmark prints a mark of the plan.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "firewall/firewall.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/wireless/radios.h"
#include "network/common/fwquery.h"
#include "network/common/wanquery.h"
#include "network/lan/lan.h"
#include "qos/qos.h"
#include "qos/qos_apply.h"
#include "qos/qos_internal.h"

namespace {

const char *const kImqModules = "imq ipt_IMQ xt_IMQ";
const char *const kQdiscModules = "sch_red sch_hfsc sch_htb sch_sfq sch_tbf sch_cbq";
// The inbound queue devices of the kernel's ingress hook, where the IMQ
// target is missing.
const char *const kIfbModules = "ifb sch_ingress act_mirred act_connmark";

std::string wan_face() {
  char face[64] = "";
  safe_get_wan_face(face);
  return face;
}

// The MTU the tree is built for: the WAN face's.
int get_mtu_val(const std::string &face) {
  int mtu = face.empty() ? 0 : get_mtu(face.c_str());
  return mtu >= 576 && mtu <= 9000 ? mtu : 1500;
}

void prepare_queue_device(const char *dev) {
  ifconfig(dev, 0, nullptr, nullptr);
  set_mtu(dev, 1500);
  set_txqueuelen(dev, 30);
  ifconfig(dev, IFUP, nullptr, nullptr);
}

// The IMQ module's devices are of no hardware type (ARPHRD_VOID); an imq0
// of any other type is the ingress hook's device this start made.
bool is_imq_device(const char *dev) {
  return file_to_string((std::string("/sys/class/net/") + dev + "/type").c_str()) == "65535\n";
}

// imq0 (and on the LAN side imq1): the IMQ module's devices, or, where the
// IMQ target is missing, imq0 as a device of the kernel's ingress hook.
void queue_devices(const ConfigView &cfg, QosOffers &offers) {
  insmod(kImqModules);
  offers.imq = probe_offers(kFwImq).imq && is_imq_device("imq0");
  if (!offers.imq) {
    insmod(kIfbModules);
    if (!ifexists("imq0")) eval_va_silence("ip", "link", "add", "imq0", "type", "ifb");
    offers.ifb = ifexists("imq0") && !is_imq_device("imq0");
  }
  if (ifexists("imq0")) prepare_queue_device("imq0");
  bool lan = cfg.match("wshaper_dev", "LAN");
  if (lan && offers.imq && ifexists("imq1"))
    prepare_queue_device("imq1");
  else if (ifexists("imq1"))
    ifconfig("imq1", 0, nullptr, nullptr);
}

// The old trees come off their devices, and what the tree may use is tried
// on the first of them (whose tree is rebuilt anyway), in one batch whose
// refused lines tell what the kernel lacks: the queue kinds, how a filter
// can match a mark (a kernel without the u32 classifier's mark key takes
// such a filter for one that matches every packet, so its filter is read
// back), and the action that puts the connection's mark on a packet.  The
// probe's tree is left on that device: the returned name, "" for none.
std::string clear_and_probe(const ConfigView &cfg, const QosFacts &facts, QosOffers &offers) {
  std::vector<std::string> devs;
  for (const char *d : {facts.wan_face.c_str(), "imq0", "imq1"})
    if (*d && std::string(d) != "br0" && facts.has(d)) devs.push_back(d);
  std::string ingress = offers.ifb && !devs.empty() && devs[0] != "imq0" ? devs[0] : "";
  std::vector<std::string> lines = deinit_qos_lines(devs, ingress);
  if (devs.empty()) return "";
  const std::string &d0 = devs[0];
  std::vector<std::string> kinds = {"htb"};
  if (!cfg.match("qos_type", "0")) kinds.push_back("hfsc");
  std::string aqd = cfg.get("svqos_aqd");
  kinds.push_back(one_of(aqd, {"codel", "fq_codel", "pie"}) ? aqd : "sfq");
  std::vector<std::pair<size_t, std::string>> tried;
  for (const std::string &k : kinds) {
    tried.emplace_back(lines.size(), k);
    lines.push_back("qdisc add dev " + d0 + " root handle 1: " + k);
    lines.push_back("qdisc del dev " + d0 + " root");
  }
  size_t connmark = 0;
  if (!ingress.empty()) {
    lines.push_back("qdisc add dev " + ingress + " handle ffff: ingress");
    connmark = lines.size();
    lines.push_back("filter add dev " + ingress +
                    " parent ffff: protocol all prio 1 u32 match u32 0 0 action connmark");
    lines.push_back("qdisc del dev " + ingress + " ingress");
  }
  lines.push_back("qdisc add dev " + d0 + " root handle 1: htb");
  lines.push_back("filter add dev " + d0 + " protocol ip parent 1: prio 1 u32 match mark 0x100 0x100 flowid 1:1");
  size_t bpf = lines.size();
  lines.push_back("filter add dev " + d0 + " protocol ip parent 1: prio 2 bpf bytecode \"" +
                  bpf_mark_program(0x100, 0x100) + "\" flowid 1:1");
  BatchResult r = tc_batch(lines);
  auto refused = [&](size_t i) {
    return std::find(r.failed.begin(), r.failed.end(), int(i)) != r.failed.end() ||
           std::find(r.failed.begin(), r.failed.end(), -1) != r.failed.end();
  };
  for (const auto &t : tried)
    if (!refused(t.first)) offers.qdiscs.insert(t.second);
  offers.qdiscs.insert("pfifo");
  offers.act_connmark = connmark && !refused(connmark);
  std::string shown = command_output({"tc", "filter", "show", "dev", d0});
  offers.marks = shown.find(" mark 0x") != std::string::npos ? MarkMatch::U32
                 : !refused(bpf)                            ? MarkMatch::Bpf
                                                            : MarkMatch::None;
  return d0;
}

QosFacts gather_facts(const ConfigView &cfg, const std::string &face, QosOffers offers) {
  QosFacts f;
  f.wan_face = face;
  f.wan_addr = get_wan_ipaddr();
  f.wan_active = wanactive(f.wan_addr.c_str());
  f.interfaces = interface_names();
  for (const std::string &i : f.interfaces)
    if (is_mac80211(i.c_str())) f.mac80211.insert(i);
  f.mtu = get_mtu_val(face);
  FwOffers fw = probe_offers(kFwLayer7 | kFwIpp2p);
  offers.layer7 = fw.layer7;
  offers.ipp2p = fw.ipp2p;
  f.probed = clear_and_probe(cfg, f, offers);
  f.offers = offers;
  f.mangle4 = save_mangle("iptables-save");
  if (cfg.on("ipv6_enable")) f.mangle6 = save_mangle("ip6tables-save");
  return f;
}

// Applies the plan; true when the tree and the marking chains are in place.
// probed: the device the probe left its tree on.
bool apply_plan(const QosPlan &plan, const std::string &probed) {
  for (const std::string &why : plan.skipped) qos_log("%s", why.c_str());
  for (const std::string &m : plan.modules) insmod(m.c_str());
  for (const auto &p : plan.procnet) writeprocsysnet(p.first.c_str(), p.second.c_str());
  if (plan.classified) {
    write_file_atomic("/tmp/aqos_macs", plan.aqos_macs);
    write_file_atomic("/tmp/aqos_ips", plan.aqos_ips);
  }
  for (const std::string &d : plan.down) ifconfig(d.c_str(), 0, nullptr, nullptr);
  std::vector<std::string> lines = plan.tc;
  if (!probed.empty()) lines.insert(lines.begin(), "qdisc del dev " + probed + " root");
  BatchResult tc = tc_batch(lines);
  if (!probed.empty()) {
    tc.failed.erase(std::remove(tc.failed.begin(), tc.failed.end(), 0), tc.failed.end());
    for (int &i : tc.failed) i -= i > 0 ? 1 : 0;
    if (tc.failed.empty()) tc.rc = 0;
  }
  log_refused(tc, plan.tc);
  bool ok = !plan.tc.empty() && tc.ok();
  ok = restore_noflush("iptables-restore", plan.mangle4) && ok;
  if (!plan.mangle6.empty()) ok = restore_noflush("ip6tables-restore", plan.mangle6) && ok;
  // The devices taken down for their classes come up again.
  for (const std::string &d : plan.down) ifconfig(d.c_str(), IFUP, nullptr, nullptr);
  if (!plan.down.empty()) start_set_routes();
  return ok;
}

bool rates_given(const ConfigView &cfg) {
  if (cfg.empty("wshaper_downlink") || cfg.empty("wshaper_uplink")) return false;
  if (cfg.get_int("wshaper_downlink", 1, 10000000, 0) && cfg.get_int("wshaper_uplink", 1, 10000000, 0))
    return true;
  qos_log("wshaper_uplink and wshaper_downlink must be rates from 1 to 10000000 kbit/s: "
          "nothing is shaped");
  return false;
}

// Unloads the modules of the list that are loaded.
void unload(const char *list) {
  for (const std::string &m : split_words(list))
    if (f_exists(("/sys/module/" + m + "/initstate").c_str())) rmmod(m.c_str());
}

}  // namespace

void start_qos() {
  const ConfigView &cfg = store_view();
  std::string face = wan_face();
  if (!cfg.match("tcp_congestion_control", "bbr")) writeprocsysnet("core/default_qdisc", "sfq");
  if (!cfg.on("wshaper_enable")) {
    start_sfe();
    return;
  }
  stop_sfe();
  if (!cfg.match("wshaper_dev", "LAN") &&
      (cfg.match("wan_proto", "disabled") ||
       count_client_bridges(cfg, interface_names()) > 0))
    return;
  writeint("/sys/fast_classifier/skip_to_bridge_ingress", 1);
  if (!rates_given(cfg)) return;
  insmod(kQdiscModules);
  std::string aqd = cfg.get("svqos_aqd");
  if (aqd == "codel") insmod("sch_codel");
  if (aqd == "fq_codel") insmod("sch_fq_codel");
  if (aqd == "pie") insmod("sch_pie");
  QosOffers offers;
  queue_devices(cfg, offers);
  QosFacts facts = gather_facts(cfg, face, offers);
  QosPlan plan = render_qos(cfg, facts);
  bool ok = apply_plan(plan, facts.probed);
  nvram_set("qos_done", ok ? "1" : "0");
  if (!ok) qos_log("the queue tree or the marking chains are incomplete");
  run_firewall_scripts();
}

void stop_qos() {
  std::string face = wan_face();
  nvram_set("qos_done", "0");
  bool ifb = ifexists("imq0") && !is_imq_device("imq0");
  std::vector<std::string> lines =
      deinit_qos_lines({face.empty() ? "xx" : face, "imq0", "imq1"}, ifb ? face : "");
  // Every interface of the usual kinds loses its own root queue.
  for (const char *prefix : {"ixp", "eth", "imq", "ppp", "tun", "tap", "vlan", "wlan", "wl", "ra", "rb"})
    for (const std::string &i : interface_names(prefix))
      lines.push_back("qdisc del dev " + i + " root");
  std::vector<std::string> present;
  for (const std::string &l : lines) {
    std::string dev = split_words(l)[3];
    if (ifexists(dev.c_str()) && std::find(present.begin(), present.end(), l) == present.end())
      present.push_back(l);
  }
  tc_batch(present);
  // The marking chains and the redirections to the queue devices go now:
  // while a rule uses the IMQ target, neither it nor its devices can go.
  std::string v4 = render_mangle_cleanup(save_mangle("iptables-save"));
  if (!v4.empty()) restore_noflush("iptables-restore", v4);
  std::string v6 = render_mangle_cleanup(save_mangle("ip6tables-save"));
  if (!v6.empty()) restore_noflush("ip6tables-restore", v6);
  for (const char *f : {"arptables", "ip6tables", "iptables"})
    writeprocsysnet((std::string("bridge/bridge-nf-call-") + f).c_str(), "0");
  if (ifb) eval_va_silence("ip", "link", "del", "imq0");
  unload("xt_IMQ ipt_IMQ imq sch_codel sch_fq_codel sch_fq_codel_fast sch_cake sch_red sch_hfsc "
         "sch_htb sch_sfq sch_tbf sch_cbq");
}

int get_nfmark_main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: get_nfmark <service> <mark>\n\n\tservices: FORWARD\n\t\t  HOTSPOT\n\t\t  "
                 "QOS\n\n\teg: get_nfmark QOS 10\n");
    return 1;
  }
  long n = 0;
  std::string mark;
  if (parse_int_in(argv[2], 0, 1000000, &n)) mark = get_NFServiceMark(argv[1], n);
  if (mark.empty()) {
    std::fprintf(stderr, "get_nfmark: %s has no mark %s\n", argv[1], argv[2]);
    return 1;
  }
  std::printf("%s\n", mark.c_str());
  return 0;
}
