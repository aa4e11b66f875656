// Applying the rendered rule set: write it whole, load it, and when
// iptables-restore rejects lines, leave them out with the rest of their
// configuration record and load again.
//
// A build never ends with less protection than before it.  When the search
// for rejected lines gives up, the rule set is loaded without any record
// (the chains and their final drops), then the records that load with it
// are found by halves; when not even the rule set without records loads, a
// minimal rule set of our own closes the WAN side.  The trial loads that
// look for a rejected rule replace a table with a part of it (at first with
// no rule at all), so the tables in force are saved before the first one and
// put back when nothing at all could be loaded.
//
// The files of the load (the rule file, iptables-restore's messages, the
// saved tables) are created under unpredictable names in the program's
// private directory: nobody else can plant a link or a FIFO there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <utility>

#include "firewall/firewall_internal.h"
#include "framework/platform/files/fd.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/shutils.h"

namespace {

constexpr int kMaxRestores = 64;     // every restore of one build, putting back included
constexpr int kSearchRestores = 40;  // the line-by-line search stops here
constexpr int kRetryRestores = 60;   // trying the records back in stops here
constexpr int kMaxRejected = 16;     // lines searched for one by one before giving up

using Lines = std::vector<RuleLine>;

std::string join_lines(const Lines &lines) {
  size_t size = 0;
  for (const RuleLine &l : lines) size += l.text.size() + 1;
  std::string out;
  out.reserve(size);
  for (const RuleLine &l : lines) out.append(l.text).push_back('\n');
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
  for (std::string_view line : split_fields(dump, '\n'))
    if (!line.empty() && (line[0] == '*' || line[0] == '-' || line[0] == ':' || line == "COMMIT"))
      out += std::string(line) + "\n";
  return out;
}

struct Restorer {
  PrivateFile rules{"ipt."}, messages{"ipt-err."};
  int runs = 0;
  std::string err;
  bool fatal = false;  // the file cannot be written or the program not run: no use trying again
  std::map<std::string, size_t> good;  // per table: leading rules known to load
  bool saved = false;                  // the tables in force were looked at before a trial
  bool have_before = false;            // and could be saved:
  std::string before;                  // what they held
  std::set<std::string> tried;         // headers of the tables a trial replaced

  FedRestore *first = nullptr;  // the program already started, for the first try
  std::function<void()> meanwhile;  // run while the first try loads
  bool file_current = false;        // the rule file holds the text of the last restore

  // One iptables-restore of text; true when it loaded.
  bool load(const std::string &text) {
    ++runs;
    int rc;
    if (first && first->child.running()) {
      // The rule file is written while the program loads what it was fed.
      first->child.feed(text);
      first->child.end_input();
      file_current = rules.ok() && rules.rewrite(text);
      if (meanwhile) std::exchange(meanwhile, nullptr)();
      rc = first->finish(&err);
      first = nullptr;
      if (!file_current) {
        fw_log("cannot write the rule file %s", rules.path.c_str());
        fatal = rc != 0;
      }
    } else {
      first = nullptr;
      if (meanwhile) std::exchange(meanwhile, nullptr)();
      file_current = rules.ok() && messages.ok() && rules.rewrite(text);
      if (!file_current) {
        err = "cannot write the rule file";
        fatal = true;
        return false;
      }
      rc = eval_argv({"iptables-restore", rules.path}, messages.path.c_str());
      err = messages.text();
    }
    if (rc == 127 || rc < 0) {
      err = "iptables-restore could not be run";
      fatal = true;
    }
    return rc == 0;
  }
  bool budget(int limit) const { return !fatal && runs < limit; }

  // Saves the tables in force, once, before the first trial load.  The dump
  // goes to a file of our own; an iptables-save without -f prints it with
  // its messages instead.
  void save_before_trials() {
    if (saved) return;
    saved = true;
    PrivateFile dump("ipt-saved.");
    if (dump.ok() && eval_argv({"iptables-save", "-f", dump.path}, "/dev/null") == 0) {
      before = dump.text();
      have_before = true;
    } else if (dump.ok() && eval_argv({"iptables-save"}, dump.path.c_str()) == 0) {
      before = save_format_only(dump.text());
      have_before = true;
    } else {
      fw_log("cannot save the tables in force before looking for the rejected rule");
    }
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
      fw_log("cannot put back the tables in force before this build: %s", first_line(err).c_str());
  }
};

// The table (header and COMMIT line indexes) that holds line index i.
bool table_around(const Lines &lines, size_t i, size_t &head, size_t &commit) {
  if (i >= lines.size()) return false;
  size_t h = i + 1;
  while (h-- > 0)
    if (is_table_header(lines[h].text)) break;
  if (h == size_t(-1)) return false;
  size_t c = h;
  while (c < lines.size() && lines[c].text != "COMMIT") ++c;
  if (c == lines.size()) return false;
  head = h, commit = c;
  return true;
}

constexpr long kTableFails = -2;  // the table does not load even without rules

// Finds the first rule of one table that makes it fail, by loading that table
// alone with ever shorter runs of its rules.  good: how many leading rules of
// the table are known to load (from an earlier search of the same build).
// Index into lines, -1 when none is found, kTableFails.
long bisect_table(Restorer &r, const Lines &lines, size_t head, size_t commit,
                  bool known_failing, size_t &good) {
  std::string decls = lines[head].text + "\n";
  std::vector<size_t> rules;
  for (size_t i = head + 1; i < commit; ++i) {
    if (is_rule(lines[i].text))
      rules.push_back(i);
    else if (!lines[i].text.empty() && lines[i].text[0] == ':')
      decls += lines[i].text + "\n";
  }
  auto prefix_loads = [&](size_t k) {
    std::string t = decls;
    for (size_t j = 0; j < k; ++j) t += lines[rules[j]].text + "\n";
    r.save_before_trials();
    r.tried.insert(lines[head].text);
    return r.load(t + "COMMIT\n");
  };
  size_t lo = std::min(good, rules.size()), hi = rules.size();  // lo loads, hi does not
  if (hi == 0 || (!known_failing && prefix_loads(hi))) return -1;
  if (lo == 0 && !prefix_loads(0)) return r.fatal ? -1 : kTableFails;
  while (hi - lo > 1 && r.budget(kSearchRestores)) {
    size_t mid = lo + (hi - lo) / 2;
    (prefix_loads(mid) ? lo : hi) = mid;
  }
  if (r.fatal || hi - lo != 1) return -1;
  good = lo;
  return static_cast<long>(rules[lo]);
}

// Lines to leave out after a failed load: the rule lines the messages name,
// or the one rule a bisection of the named (or every) table finds.
std::vector<size_t> culprits(Restorer &r, const Lines &lines) {
  std::vector<size_t> out;
  std::vector<int> named = named_lines(r.err);
  for (int n : named)
    if (n >= 1 && size_t(n) <= lines.size() && is_rule(lines[n - 1].text)) out.push_back(n - 1);
  if (!out.empty()) return out;
  std::string saved = r.err;
  bool named_table = !named.empty();
  std::vector<size_t> heads;
  if (!named.empty())
    heads.push_back(size_t(named[0] - 1));
  else
    for (size_t i = 0; i < lines.size(); ++i)
      if (is_table_header(lines[i].text)) heads.push_back(i);
  for (size_t at : heads) {
    size_t head, commit;
    if (!table_around(lines, at, head, commit)) continue;
    long bad = bisect_table(r, lines, head, commit, named_table, r.good[lines[head].text]);
    // A kernel without the raw table (its module missing) keeps every
    // packet tracked: the bypass goes, the rest of the rule set loads.
    if (bad == kTableFails && lines[head].text == "*raw") {
      fw_log("the kernel has no raw table: the connection tracking bypass is left out");
      for (size_t i = head; i <= commit; ++i) out.push_back(i);
      r.err = saved;
      return out;
    }
    if (bad >= 0) {
      r.err = saved;
      return {size_t(bad)};
    }
  }
  r.err = saved;
  return out;
}


// Leaves out the rejected lines, each with the rest of its record.
void leave_out(Lines &lines, std::vector<size_t> bad, const std::vector<std::string> &names,
               const std::string &why, LoadReport *rep) {
  std::set<int> records;
  std::vector<bool> gone(lines.size());
  for (size_t i : bad) {
    const RuleLine &l = lines[i];
    gone[i] = true;
    if (!is_rule(l.text)) continue;  // a table header, chain or COMMIT: logged with its table
    rep->rejected.push_back(l.text);
    if (!l.record) {
      fw_log("rule left out, iptables-restore rejected it (%s): %s", why.c_str(),
             printable(l.text).c_str());
    } else if (records.insert(l.record).second) {
      fw_log("%s: left out whole, iptables-restore rejected its rule (%s): %s",
             names[size_t(l.record)].c_str(), why.c_str(), printable(l.text).c_str());
    }
  }
  Lines kept;
  for (size_t i = 0; i < lines.size(); ++i)
    if (!gone[i] && !records.count(lines[i].record)) kept.push_back(std::move(lines[i]));
  lines = std::move(kept);
}

// The rule set with only the records in the set.
Lines with_records(const Lines &lines, const std::set<int> &records) {
  Lines out;
  for (const RuleLine &l : lines)
    if (!l.record || records.count(l.record)) out.push_back(l);
  return out;
}

// Loads the rule set without any record, then the records that load with
// it, trying them by halves.  On success lines is what is in force.
bool records_that_load(Restorer &r, Lines &lines, const std::vector<std::string> &names) {
  std::vector<int> pending;
  for (const RuleLine &l : lines)
    if (l.record && std::find(pending.begin(), pending.end(), l.record) == pending.end())
      pending.push_back(l.record);
  std::set<int> accepted;
  if (!r.budget(kRetryRestores) || !r.load(join_lines(with_records(lines, accepted)))) return false;
  fw_log("rule set loaded without its records; trying them back in");
  bool in_force = true;  // the tables hold exactly the accepted records
  std::deque<std::vector<int>> groups{pending};
  while (!groups.empty()) {
    std::vector<int> g = std::move(groups.front());
    groups.pop_front();
    if (g.empty()) continue;
    std::set<int> trial = accepted;
    trial.insert(g.begin(), g.end());
    if (!r.budget(kRetryRestores)) {
      for (int id : g) fw_log("%s: left out, not tried again", names[size_t(id)].c_str());
    } else if (r.load(join_lines(with_records(lines, trial)))) {
      accepted = std::move(trial);
      in_force = true;
    } else {
      in_force = false;  // a failed load may have replaced some of the tables
      if (g.size() == 1) {
        fw_log("%s: left out whole, iptables-restore rejected it (%s)",
               names[size_t(g[0])].c_str(), first_line(r.err).c_str());
      } else {
        size_t half = g.size() / 2;
        groups.push_front(std::vector<int>(g.begin() + long(half), g.end()));
        groups.push_front(std::vector<int>(g.begin(), g.begin() + long(half)));
      }
    }
  }
  lines = with_records(lines, accepted);
  return in_force || (r.budget(kMaxRestores - 2) && r.load(join_lines(lines)));
}

}  // namespace

FedRestore::FedRestore(const char *program) : messages("restore-err.") {
  if (messages.ok()) child.start({program}, messages.path.c_str());
}

int FedRestore::finish(std::string *err) {
  int rc = child.finish();
  if (err) *err = messages.text();
  return rc;
}

// The rule file is written once for each restore, and the one in force is
// renamed to /tmp/.ipt as it stands.
LoadReport load_ruleset(const FwRuleset &rs, const std::function<FwRuleset()> &fallback,
                        FedRestore *first, const std::function<void()> &meanwhile) {
  LoadReport rep;
  Restorer r;
  r.first = first;
  r.meanwhile = meanwhile;
  // The rendered lines as they stand until one must be left out: only a
  // rule set the kernel refuses pays for a copy of its own.
  Lines edited;
  const Lines *lines = &rs.lines;
  auto editable = [&]() -> Lines & {
    if (lines != &edited) edited = rs.lines, lines = &edited;
    return edited;
  };
  while (r.budget(kSearchRestores) && rep.rejected.size() < kMaxRejected) {
    if (r.load(join_lines(*lines))) {
      rep.loaded = true;
      break;
    }
    if (r.fatal) break;
    std::string why = first_line(r.err);
    std::vector<size_t> bad = culprits(r, *lines);
    if (bad.empty()) break;
    leave_out(editable(), bad, rs.records, why, &rep);
  }
  // What was to run alongside the first try runs in any case.
  if (r.meanwhile) std::exchange(r.meanwhile, nullptr)();
  std::string why = first_line(r.err);
  if (!rep.loaded && !r.fatal && records_that_load(r, editable(), rs.records)) rep.loaded = true;
  if (!rep.loaded && !r.fatal && r.budget(kMaxRestores - 1) && r.load(fallback().text())) {
    rep.loaded = rep.fallback = true;
    fw_log("rule set not loaded (%s): a minimal rule set is in force instead, new connections "
           "from the WAN side are dropped", why.c_str());
  }
  if (!rep.loaded) {
    fw_log("rule set not loaded: %s", why.c_str());
    r.put_back();
  }
  rep.restores = r.runs;
  // The text in force (or, when none is, the one last tried) stays for a look.
  bool written = rep.loaded ? r.file_current
                            : !r.fatal && r.rules.ok() && r.rules.rewrite(join_lines(*lines));
  if (written && r.rules.ok() && std::rename(r.rules.path.c_str(), "/tmp/.ipt") == 0)
    r.rules.path.clear();
  return rep;
}
