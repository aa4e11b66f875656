// Applying the rendered rule file: leave out what the system cannot load,
// write the file whole, load it, and when iptables-restore still rejects a
// line, leave that one out and load again.
//
// A failed load leaves the tables as they were, but the trial loads that
// look for a rejected rule replace a table with a part of it (at first with
// no rule at all).  The tables in force are therefore saved before the first
// trial, and put back when the build ends without a rule set of its own:
// a firewall left open by its own search would be worse than the old one.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "firewall/firewall_internal.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/shutils.h"

namespace {

constexpr int kMaxRestores = 64;  // loads and trial loads of one build, putting back included
constexpr int kMaxRejected = 16;  // lines left out before giving up

// Lines as strings of their own: the search edits the list.
std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string_view> lines = split_fields(text, '\n');
  return {lines.begin(), lines.end()};
}

std::string join_lines(const std::vector<std::string> &lines) {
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

bool is_table_header(const std::string &line) { return !line.empty() && line[0] == '*'; }

// The lines of an iptables-save dump that make up tables; whatever else the
// program printed (warnings) is dropped.
std::string save_format_only(const std::string &dump) {
  std::string out;
  for (const std::string &line : split_lines(dump))
    if (is_table_header(line) || is_rule(line) || (!line.empty() && line[0] == ':') ||
        line == "COMMIT")
      out += line + "\n";
  return out;
}

struct Restorer {
  std::string path = "/tmp/.ipt." + std::to_string(getpid());
  std::string errpath = path + ".err";
  std::string savepath = path + ".saved";
  int runs = 0;
  std::string err;
  bool fatal = false;  // the file cannot be written or the program not run: no use trying again
  std::map<std::string, size_t> good;  // per table: leading rules known to load
  bool saved = false;                  // the tables in force were looked at before a trial
  bool have_before = false;            // and could be saved:
  std::string before;                  // what they held
  std::set<std::string> tried;         // headers of the tables a trial replaced

  // One iptables-restore of text; true when it loaded.
  bool load(const std::string &text) {
    ++runs;
    if (write_file_atomic(path.c_str(), text, 0600) != 0) {
      err = "cannot write " + path;
      fatal = true;
      return false;
    }
    int rc = eval_argv({"iptables-restore", path}, errpath.c_str());
    err = file_to_string(errpath.c_str());
    unlink(errpath.c_str());
    if (rc == 127 || rc < 0) {
      err = "iptables-restore could not be run";
      fatal = true;
    }
    return rc == 0;
  }
  // One restore is kept for putting back.
  bool budget_left() const { return !fatal && runs < kMaxRestores - 1; }

  // Saves the tables in force, once, before the first trial load.  The dump
  // goes to a file of our own (created first: iptables-save follows links);
  // an iptables-save without -f prints it with its messages instead.
  void save_before_trials() {
    if (saved) return;
    saved = true;
    if (write_file_atomic(savepath.c_str(), "", 0600) == 0 &&
        eval_argv({"iptables-save", "-f", savepath}, "/dev/null") == 0) {
      before = file_to_string(savepath.c_str());
      have_before = true;
    } else if (eval_argv({"iptables-save"}, savepath.c_str()) == 0) {
      before = save_format_only(file_to_string(savepath.c_str()));
      have_before = true;
    } else {
      fw_log("cannot save the tables in force before looking for the rejected rule");
    }
    unlink(savepath.c_str());
  }

  // After trials without a rule set in the end: the saved tables again, and a
  // table that was not there before emptied.
  void put_back() {
    if (!have_before || tried.empty()) return;
    std::string text = before;
    for (const std::string &header : tried)
      if (text.find(header + "\n") == std::string::npos) text += header + "\nCOMMIT\n";
    if (load(text))
      fw_log("the tables in force before this build are put back");
    else
      fw_log("cannot put back the tables in force before this build: %s",
             printable(err.substr(0, err.find('\n'))).c_str());
  }
};

// The table (header and COMMIT line indexes) that holds line index i.
bool table_around(const std::vector<std::string> &lines, size_t i, size_t &head, size_t &commit) {
  if (i >= lines.size()) return false;
  size_t h = i + 1;
  while (h-- > 0)
    if (is_table_header(lines[h])) break;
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
    r.save_before_trials();
    r.tried.insert(lines[head]);
    return r.load(t + "COMMIT\n");
  };
  size_t lo = std::min(good, rules.size()), hi = rules.size();  // lo loads, hi does not
  if (hi == 0 || (!known_failing && prefix_loads(hi))) return -1;
  if (lo == 0 && !prefix_loads(0)) return -1;
  while (hi - lo > 1 && r.budget_left()) {
    size_t mid = lo + (hi - lo) / 2;
    (prefix_loads(mid) ? lo : hi) = mid;
  }
  if (r.fatal || hi - lo != 1) return -1;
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
      if (is_table_header(lines[i])) heads.push_back(i);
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
  while (r.budget_left() && rep.rejected.size() < kMaxRejected) {
    if (r.load(join_lines(lines))) {
      rep.loaded = true;
      break;
    }
    if (r.fatal) break;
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
  if (!rep.loaded) {
    fw_log("rule set not loaded: %s", first_line(r.err).c_str());
    r.put_back();
  }
  rep.restores = r.runs;
  // The file last written is the one loaded (or tried): keep it for a look.
  write_file_atomic(r.path.c_str(), join_lines(lines), 0600);
  if (std::rename(r.path.c_str(), "/tmp/.ipt") != 0) unlink(r.path.c_str());
  return rep;
}
