// Pieces the PPTP and PPPoE servers share.
#include "services/pppoeserver/dialin.h"

#include <cerrno>
#include <optional>

#include "framework/platform/files/files.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/net/addr.h"
#include "framework/platform/text/validate.h"
#include "network/common/wanquery.h"

// Helpers that decide where a usage database is kept, copy it, and check or format values for pppd
// and radiusclient. Files in /tmp pass through the trusted-file calls on reading and through an
// atomic replace on writing, so a link planted there is not followed. Persistent storage counts as
// present when all three USB switches are on and the mount point is jffs, or when /jffs is mounted
// anyway.
bool dialin_persistent_storage(const ConfigView &c) {
  return (c.on("usb_enable") && c.on("usb_storage") && c.on("usb_automnt") &&
          c.match("usb_mntpoint", "jffs")) ||
         jffs_mounted();
}

bool copy_usage_db(const char *from, const char *to) {
  // The source is read whole before the target is touched, so a missing or refused source leaves
  // the target as it was.
  std::string text;
  if (!read_trusted(from, &text)) return false;
  return write_file_atomic(to, text, 0644) == 0;
}

void own_tmp_file(const char *path) {
  // A file that is already ours keeps its contents; otherwise the path is replaced by an empty
  // file.
  if (is_trusted_file(path)) return;
  write_file_atomic(path, "", 0644);
}

// Each block first removes the queueing discipline of the kind it then adds.
const char kRadiusSpeedLimits[] =
    "IN=`grep -i RP-Upstream-Speed-Limit /var/run/radattr.$1 | awk '{print $2}'`\n"
    "OUT=`grep -i RP-Downstream-Speed-Limit /var/run/radattr.$1 | awk '{print $2}'`\n"
    "if [ ! -z $IN ] && [ $IN -gt 0 ]\n"
    "then tc qdisc del dev $1 ingress\n"
    "\t tc qdisc add dev $1 handle ffff: ingress\n"
    "\t tc filter add dev $1 parent ffff: protocol ip prio 50 u32 match ip src 0.0.0.0/0 police "
    "rate \"$IN\"kbit burst \"$IN\"kbit drop flowid :1\n"
    "fi\n"
    "if [ ! -z $OUT ] && [ $OUT -gt 0 ]\n"
    "then\ttc qdisc del root dev $1\n"
    "\t tc qdisc add dev $1 root tbf rate \"$OUT\"kbit latency 50ms burst \"$OUT\"kbit\n"
    "fi\n";

bool radius_server_ok(std::string_view server) {
  return sv_valid_ipaddr(server) || sv_valid_hostname(server);
}

// An empty secret, or one such as "two words", is refused: the blank would end the secret early on
// its line.
bool radius_secret_ok(std::string_view secret) {
  return !secret.empty() && !has_control_chars(secret) &&
         secret.find(' ') == std::string_view::npos;
}

std::string ms_dns_lines(const std::vector<std::string> &servers) {
  std::string out;
  // Entries that do not parse as IPv4, an IPv6 server for instance, are dropped without a log
  // line.
  for (const std::string &s : servers)
    if (Ipv4::parse(s)) out += "ms-dns " + s + "\n";
  return out;
}

std::vector<std::string> wan_dns_servers() {
  std::vector<std::string> out;
  dns_lists *list = get_dns_list(0);
  // A null list gives an empty result. The addresses are copied into strings here because the list
  // is freed right after the loop.
  for (int i = 0; list && i < list->num_servers; ++i) out.push_back(list->dns_server[i].ip);
  free_dns_list(list);
  return out;
}
