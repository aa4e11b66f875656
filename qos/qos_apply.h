// Running the shaper's batches (qos/apply.cpp).
#pragma once

#include <string>
#include <vector>

void qos_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// One `tc -force -batch` run of lines: tc's exit status and the indexes of
// the lines it refused (-1 when it named none but failed).
struct BatchResult {
  int rc = 0;
  std::vector<int> failed;
  bool ok() const { return rc == 0; }
};
BatchResult tc_batch(const std::vector<std::string> &lines);
// One log line per refused line of a batch.
void log_refused(const BatchResult &r, const std::vector<std::string> &lines);

// What a command prints ("" when it fails).
std::string command_output(const std::vector<std::string> &argv);
// `<program> -t mangle` (iptables-save, ip6tables-save); "" when it fails.
std::string save_mangle(const char *program);
// Loads text with `<program> --noflush` (iptables-restore, ip6tables-restore).
// A rule it refuses is logged and left out, and the rest loaded again.  true
// when a load succeeded.
bool restore_noflush(const char *program, const std::string &text);
