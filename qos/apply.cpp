// Running what the shaper renders: tc batches and mangle restores, each from
// a file of the program's private directory, with the lines the peer
// refuses named in the log.
#include "qos/qos_apply.h"

#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "framework/platform/files/fd.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/shutils.h"

namespace {

// The numbers after each occurrence of key in text ("Command failed F:12",
// "line 7: ...").
std::vector<int> numbers_after(const std::string &text, const std::string &key) {
  std::vector<int> out;
  for (size_t pos = 0; (pos = text.find(key, pos)) != std::string::npos;) {
    pos += key.size();
    int n = 0, digits = 0;
    // Nine digits at most: 999999999 still fits an int, a tenth digit might not.
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && digits < 9)
      n = n * 10 + (text[pos++] - '0'), ++digits;
    if (digits) out.push_back(n);
  }
  return out;
}

std::string first_line(const std::string &text) {
  std::string l = text.substr(0, text.find('\n'));
  for (char &c : l)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return l.size() > 160 ? l.substr(0, 160) + "..." : l;
}

}  // namespace

void qos_log(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  orvane_vlogsay("qos", fmt, ap);
  va_end(ap);
}

// -force makes tc go on past a refused line, so failed can hold several indexes while the other
// lines have taken effect.
BatchResult tc_batch(const std::vector<std::string> &lines) {
  BatchResult r;
  if (lines.empty()) return r;
  PrivateFile batch("tc."), messages("tc-err.");
  std::string text;
  for (const std::string &l : lines) text += l + "\n";
  if (!batch.rewrite(text)) {
    qos_log("cannot write the tc batch");
    r.rc = -1;
    return r;
  }
  r.rc = eval_argv({"tc", "-force", "-batch", batch.path}, messages.path.c_str());
  // tc counts lines from 1, so "<batch path>:3" means lines[2]. Numbers outside the batch are
  // dropped here because log_refused indexes lines without a check of its own.
  for (int n : numbers_after(messages.text(), batch.path + ":"))
    if (n >= 1 && size_t(n) <= lines.size()) r.failed.push_back(n - 1);
  if (r.rc != 0 && r.failed.empty()) r.failed.push_back(-1);
  return r;
}

void log_refused(const BatchResult &r, const std::vector<std::string> &lines) {
  for (int i : r.failed)
    if (i < 0)
      qos_log("tc could not run its batch (exit %d)", r.rc);
    else
      qos_log("tc refused: %s", lines[size_t(i)].c_str());
}

std::string command_output(const std::vector<std::string> &argv) {
  PrivateFile out("out.");
  if (out.fd.fd < 0 || eval_argv(argv, out.path.c_str()) != 0) return "";
  return out.text();
}

std::string save_mangle(const char *program) { return command_output({program, "-t", "mangle"}); }

bool restore_noflush(const char *program, const std::string &text) {
  PrivateFile rules("mangle-in."), messages("mangle-err.");
  std::vector<std::string> lines = split_words(text, "\n");
  // A refused rule takes the whole batch with it: it is left out and the
  // rest loaded again, as often as iptables-restore names a rule.
  for (int tries = 0; tries < 8; ++tries) {
    // The file is rebuilt from lines in each round, so the line numbers in the messages match the
    // vector again after an erase.
    std::string body;
    for (const std::string &l : lines) body += l + "\n";
    if (!rules.rewrite(body)) {
      qos_log("cannot write the mangle rules");
      return false;
    }
    int rc = eval_argv({program, "--noflush", rules.path}, messages.path.c_str());
    if (rc == 0) return true;
    std::string err = messages.text();
    std::vector<int> named = numbers_after(err, "line ");
    std::vector<int> at = numbers_after(err, "line: ");
    named.insert(named.end(), at.begin(), at.end());
    bool dropped = false;
    for (auto it = named.rbegin(); it != named.rend(); ++it) {
      size_t i = size_t(*it) - 1;
      if (*it < 1 || i >= lines.size()) continue;
      const std::string &l = lines[i];
      // Table headers, COMMIT, chain declarations, -D and -F lines are never left out; when one is
      // named, an earlier number in the messages may still point to a rule.
      if (l.rfind("-A ", 0) != 0 && l.rfind("-I ", 0) != 0 && l.rfind("-X ", 0) != 0) continue;
      qos_log("%s refused: %s", program, l.c_str());
      // One line per round: erasing it shifts the numbers of the lines behind it.
      lines.erase(lines.begin() + long(i));
      dropped = true;
      break;
    }
    if (!dropped) {
      qos_log("%s failed: %s", program, first_line(err).c_str());
      return false;
    }
  }
  // Reached after eight failed loads, so a load can succeed with at most seven lines left out.
  qos_log("%s: too many refused rules, the marking chains are not loaded", program);
  return false;
}
