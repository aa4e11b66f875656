// Applying the rendered rule file: leave out what the system cannot load,
// write the file whole, load it, and when iptables-restore still rejects a
// line, leave that one out and load again.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

#include "firewall/firewall.h"
#include "framework/platform/safefile.h"
#include "framework/platform/shutils.h"

namespace {

constexpr int kMaxRestores = 64;  // loads and trial loads of one build
constexpr int kMaxRejected = 16;  // lines left out before giving up

std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

std::string join(const std::vector<std::string> &lines) {
  std::string out;
  for (const auto &l : lines) out += l + "\n";
  return out;
}

bool is_rule(const std::string &line) { return !line.empty() && line[0] == '-'; }

// Line numbers (from 1) that iptables-restore names in its messages:
// "Error occurred at line: N" and "line N failed".
std::vector<int> named_lines(const std::string &err) {
  std::vector<int> out;
  for (size_t pos = 0; (pos = err.find("line", pos)) != std::string::npos; pos += 4) {
    size_t p = pos + 4;
    if (p < err.size() && err[p] == ':') ++p;
    while (p < err.size() && err[p] == ' ') ++p;
    int n = 0;
    size_t digits = 0;
    while (p < err.size() && std::isdigit(static_cast<unsigned char>(err[p])) && digits < 9)
      n = n * 10 + (err[p++] - '0'), ++digits;
    if (digits && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  }
  return out;
}

std::string first_line(const std::string &err) {
  std::string line = err.substr(0, err.find('\n'));
  return printable(line);
}

struct Restorer {
  std::string path = "/tmp/.ipt." + std::to_string(getpid());
  std::string errpath = path + ".err";
  int runs = 0;
  std::string err;
  std::map<std::string, size_t> good;  // per table: leading rules known to load

  // One iptables-restore of text; true when it loaded.
  bool load(const std::string &text) {
    ++runs;
    if (write_file_atomic(path.c_str(), text, 0600) != 0) return false;
    int rc = eval_argv({"iptables-restore", path}, errpath.c_str());
    err = file_to_string(errpath.c_str());
    unlink(errpath.c_str());
    if (rc == 127 || rc < 0) err = "iptables-restore could not be run";
    return rc == 0;
  }
};

// The table (header and COMMIT line indexes) that holds line index i.
bool table_around(const std::vector<std::string> &lines, size_t i, size_t &head, size_t &commit) {
  if (i >= lines.size()) return false;
  size_t h = i + 1;
  while (h-- > 0)
    if (!lines[h].empty() && lines[h][0] == '*') break;
  if (h == size_t(-1)) return false;
  size_t c = h;
  while (c < lines.size() && lines[c] != "COMMIT") ++c;
  if (c == lines.size()) return false;
  head = h, commit = c;
  return true;
}

// Finds the first rule of one table that makes it fail, by loading that table
// alone with ever shorter runs of its rules.  good: how many leading rules of
// the table are known to load (from an earlier search of the same build).
// Index into lines, or -1.
long bisect_table(Restorer &r, const std::vector<std::string> &lines, size_t head, size_t commit,
                  bool known_failing, size_t &good) {
  std::string decls = lines[head] + "\n";
  std::vector<size_t> rules;
  for (size_t i = head + 1; i < commit; ++i) {
    if (is_rule(lines[i]))
      rules.push_back(i);
    else if (!lines[i].empty() && lines[i][0] == ':')
      decls += lines[i] + "\n";
  }
  auto prefix_loads = [&](size_t k) {
    std::string t = decls;
    for (size_t j = 0; j < k; ++j) t += lines[rules[j]] + "\n";
    return r.load(t + "COMMIT\n");
  };
  size_t lo = std::min(good, rules.size()), hi = rules.size();  // lo loads, hi does not
  if (hi == 0 || (!known_failing && prefix_loads(hi))) return -1;
  if (lo == 0 && !prefix_loads(0)) return -1;
  while (hi - lo > 1 && r.runs < kMaxRestores) {
    size_t mid = lo + (hi - lo) / 2;
    (prefix_loads(mid) ? lo : hi) = mid;
  }
  if (hi - lo != 1) return -1;
  good = lo;
  return static_cast<long>(rules[lo]);
}

// Lines to leave out after a failed load: the rule lines the messages name,
// or the one rule a bisection of the named (or every) table finds.
std::vector<size_t> culprits(Restorer &r, const std::vector<std::string> &lines) {
  std::vector<size_t> out;
  std::vector<int> named = named_lines(r.err);
  for (int n : named)
    if (n >= 1 && size_t(n) <= lines.size() && is_rule(lines[n - 1])) out.push_back(n - 1);
  if (!out.empty()) return out;
  std::string saved = r.err;
  bool named_table = !named.empty();
  std::vector<size_t> heads;
  if (!named.empty())
    heads.push_back(size_t(named[0] - 1));
  else
    for (size_t i = 0; i < lines.size(); ++i)
      if (!lines[i].empty() && lines[i][0] == '*') heads.push_back(i);
  for (size_t at : heads) {
    size_t head, commit;
    if (!table_around(lines, at, head, commit)) continue;
    long bad = bisect_table(r, lines, head, commit, named_table, r.good[lines[head]]);
    if (bad >= 0) {
      r.err = saved;
      return {size_t(bad)};
    }
  }
  r.err = saved;
  return out;
}

}  // namespace

LoadReport load_ruleset(const std::string &text) {
  LoadReport rep;
  Restorer r;
  std::vector<std::string> lines = split_lines(text);
  while (r.runs < kMaxRestores && rep.rejected.size() < kMaxRejected) {
    if (r.load(join(lines))) {
      rep.loaded = true;
      break;
    }
    if (r.err == "iptables-restore could not be run") break;
    std::string why = first_line(r.err);
    std::vector<size_t> bad = culprits(r, lines);
    if (bad.empty()) break;
    std::sort(bad.rbegin(), bad.rend());
    for (size_t i : bad) {
      fw_log("rule left out, iptables-restore rejected it (%s): %s", why.c_str(),
             printable(lines[i]).c_str());
      rep.rejected.push_back(lines[i]);
      lines.erase(lines.begin() + long(i));
    }
  }
  rep.restores = r.runs;
  // The file last written is the one loaded (or tried): keep it for a look.
  write_file_atomic(r.path.c_str(), join(lines), 0600);
  if (std::rename(r.path.c_str(), "/tmp/.ipt") != 0) unlink(r.path.c_str());
  if (!rep.loaded) fw_log("rule set not loaded: %s", first_line(r.err).c_str());
  return rep;
}
