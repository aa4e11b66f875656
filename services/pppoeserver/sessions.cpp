// The PPPoE server's session list and usage database, kept by the main
// entries the connection scripts call.  Every change reads, edits and
// replaces the file whole while holding one lock, so sessions that come and
// go at the same moment lose nothing; lines are matched by whole fields
// (the session by its pid, the peer by its name), never by a pattern or a
// part of a line.
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/platform/files/fd.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/net/addr.h"
#include "framework/platform/text/log.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "services/pppoeserver/pppoeserver.h"

namespace {

// Held while a list is read, edited and replaced.
class SessionLock {
 public:
  SessionLock() {
    const char *dir = private_dir();
    if (!dir) return;
    std::string path = std::string(dir) + "/pppoe_sessions.lock";
    fd_.fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd_.fd >= 0 && flock(fd_.fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }

 private:
  Fd fd_;
};

// A list of ours (one planted by another user is moved aside and counts as
// empty).
std::string read_list(const char *path) {
  std::string text;
  read_trusted(path, &text);
  return text;
}

// "a\tb" with the separator sep between the fields; the last field takes
// the rest of the line.
std::vector<std::string_view> fields(std::string_view line, std::string_view sep, size_t count) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < count) {
    size_t at = line.find(sep);
    if (at == std::string_view::npos) break;
    out.push_back(line.substr(0, at));
    line.remove_prefix(at + sep.size());
  }
  out.push_back(line);
  return out;
}

// Calls keep(line) for each line of text; the lines kept, each with its
// line end.
template <class Keep>
std::string filter_lines(std::string_view text, Keep keep) {
  std::string out;
  for (std::string_view line : split_fields(text, '\n')) {
    if (line.empty() || !keep(line)) continue;
    out.append(line);
    out.push_back('\n');
  }
  return out;
}

constexpr std::string_view kDbSep = "\t\t";

bool is_peer_line(std::string_view line, std::string_view peer) {
  std::vector<std::string_view> f = fields(line, kDbSep, 4);
  return f.size() == 4 && f[3] == peer;
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.size() <= 20 &&
         s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A count from pppd's environment or a caller: decimal digits, else 0.
unsigned long long count_of(std::string_view s) {
  return all_digits(s) ? std::strtoull(std::string(s).c_str(), nullptr, 10) : 0;
}

int usage(const char *name, const char *args) {
  std::fprintf(stderr, "usage: service %s main %s\n", name, args);
  return 1;
}

bool pid_ok(std::string_view pid) { return sv_valid_range(pid, 1, 2147483647); }

}  // namespace

bool pppoe_peer_ok(std::string_view peer) { return peer.size() <= 255 && !has_control_chars(peer); }

PeerTotals peer_totals(std::string_view db, std::string_view peer) {
  PeerTotals t;
  for (std::string_view line : split_fields(db, '\n')) {
    if (!is_peer_line(line, peer)) continue;
    std::vector<std::string_view> f = fields(line, kDbSep, 4);
    t.seconds = count_of(f[0]);
    t.sent = count_of(f[1]);
    t.received = count_of(f[2]);
    break;
  }
  return t;
}

std::string set_peer_totals(std::string_view db, std::string_view peer, const PeerTotals &t) {
  std::string out = filter_lines(db, [peer](std::string_view l) { return !is_peer_line(l, peer); });
  out += std::to_string(t.seconds) + "\t\t" + std::to_string(t.sent) + "\t\t" +
         std::to_string(t.received) + "\t\t" + std::string(peer) + "\n";
  return out;
}

std::string drop_session(std::string_view list, std::string_view pid) {
  return filter_lines(list, [pid](std::string_view l) { return fields(l, "\t", 2)[0] != pid; });
}

std::string drop_peer_lines(std::string_view text, std::string_view peer) {
  return filter_lines(text, [peer](std::string_view line) {
    for (size_t at = line.find(peer); !peer.empty() && at != std::string_view::npos;
         at = line.find(peer, at + 1)) {
      size_t end = at + peer.size();
      bool starts = at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t';
      bool ends = end == line.size() || line[end] == ' ' || line[end] == '\t';
      if (starts && ends) return false;
    }
    return true;
  });
}

// addpppoeconnected PID INTERFACE ADDRESS PEER
int addpppoeconnected_main(int argc, char **argv) {
  if (argc != 5) return usage("addpppoeconnected", "PID INTERFACE ADDRESS PEER");
  std::optional<Ipv4> address = Ipv4::parse(argv[3]);
  if (!pid_ok(argv[1]) || !sv_valid_ifname(argv[2]) || !address || !pppoe_peer_ok(argv[4])) {
    orvane_loginfo("pppoeserver",
                   "session of pid %.20s not listed: a bad pid, interface, "
                   "address or peer name",
                   argv[1]);
    return 1;
  }
  SessionLock lock;
  std::string list = drop_session(read_list(PPPOE_CONNECTED), argv[1]);
  list += std::string(argv[1]) + "\t" + argv[2] + "\t" + address->text() + "\t" + argv[4] + "\n";
  return write_file_atomic(PPPOE_CONNECTED, list, 0644) == 0 ? 0 : 1;
}

// delpppoeconnected PID PEER [SECONDS SENT RECEIVED]: the session leaves the
// list (and the peer its uptime line); with the session's time and traffic,
// they are added to the peer's totals in the same step.
int delpppoeconnected_main(int argc, char **argv) {
  if (argc != 3 && argc != 6) return usage("delpppoeconnected", "PID PEER [SECONDS SENT RECEIVED]");
  const char *pid = argv[1], *peer = argv[2];
  if (!pid_ok(pid) || !pppoe_peer_ok(peer)) {
    orvane_loginfo("pppoeserver", "session end not recorded: a bad pid or peer name");
    return 1;
  }
  SessionLock lock;
  int rc = write_file_atomic(PPPOE_CONNECTED, drop_session(read_list(PPPOE_CONNECTED), pid), 0644);
  std::string uptime;
  if (read_trusted(PPPOE_UPTIME, &uptime))
    write_file_atomic(PPPOE_UPTIME, drop_peer_lines(uptime, peer), 0644);
  if (argc == 6) {
    std::string db = read_list(PPPOE_PEER_DB);
    PeerTotals t = peer_totals(db, peer);
    t.seconds += count_of(argv[3]);
    t.sent += count_of(argv[4]);
    t.received += count_of(argv[5]);
    rc |= write_file_atomic(PPPOE_PEER_DB, set_peer_totals(db, peer, t), 0644);
  }
  return rc == 0 ? 0 : 1;
}

// addpppoetime PEER SECONDS SENT RECEIVED: the peer's totals become these.
int addpppoetime_main(int argc, char **argv) {
  if (argc != 5) return usage("addpppoetime", "PEER SECONDS SENT RECEIVED");
  const char *peer = argv[1];
  if (!pppoe_peer_ok(peer) || !all_digits(argv[2]) || !all_digits(argv[3]) ||
      !all_digits(argv[4])) {
    orvane_loginfo("pppoeserver", "totals not recorded: a bad peer name or number");
    return 1;
  }
  PeerTotals t{count_of(argv[2]), count_of(argv[3]), count_of(argv[4])};
  SessionLock lock;
  std::string db = set_peer_totals(read_list(PPPOE_PEER_DB), peer, t);
  return write_file_atomic(PPPOE_PEER_DB, db, 0644) == 0 ? 0 : 1;
}
