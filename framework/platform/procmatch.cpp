// Deciding which program a process runs, from its /proc entries.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "framework/platform/shutils_detail.h"

namespace shutils_detail {

namespace {

const char *const interpreters[] = {"sh", "ash", "dash", "bash", "python", "python3", "perl",
                                    "lua"};

bool is_interpreter(std::string_view base) {
  for (const char *i : interpreters) {
    if (base == i) return true;
  }
  return false;
}

std::vector<std::string_view> split_nul(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// The state letter of /proc/PID/stat: after the last ')' of the command.
char stat_state(std::string_view stat) {
  size_t close = stat.rfind(')');
  if (close == std::string_view::npos || close + 2 >= stat.size()) return '?';
  return stat[close + 2];
}

// The command name of /proc/PID/stat: between the first '(' and the last ')'.
std::string_view stat_comm(std::string_view stat) {
  size_t open = stat.find('(');
  size_t close = stat.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  return stat.substr(open + 1, close - open - 1);
}

// argv[i] names the program, or, for an interpreter, its script does.
bool argv_names(const std::vector<std::string_view> &args, size_t i, std::string_view name) {
  std::string_view word = args[i];
  if (i == 0 && !word.empty() && word[0] == '-') word.remove_prefix(1);  // login shell
  std::string base = base_name(word);
  if (base == name) return true;
  if (base == "busybox") return i + 1 < args.size() && argv_names(args, i + 1, name);
  if (!is_interpreter(base)) return false;
  for (size_t j = i + 1; j < args.size(); ++j) {
    if (args[j] == "-c" || args[j] == "-e") return false;  // a command line, not a script
    if (args[j].empty() || args[j][0] != '-') return base_name(args[j]) == name;
  }
  return false;
}

std::string read_small(const std::string &path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t n;
  while (text.size() < 65536 && (n = read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, size_t(n));
  }
  close(fd);
  return text;
}

}  // namespace

std::string base_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool process_matches(std::string_view name, std::string_view stat, std::string_view cmdline) {
  if (name.empty()) return false;
  char state = stat_state(stat);
  if (state == 'Z' || state == 'X' || state == 'x' || state == '?') return false;
  std::vector<std::string_view> args = split_nul(cmdline);
  if (args.empty()) return false;  // kernel threads have no argument vector
  if (argv_names(args, 0, name)) return true;
  // The kernel's name: the file that was run, cut to 15 characters, so only
  // a shorter name is certain.  It also covers a daemon that rewrote its
  // argument vector ("sshd: user@pts/0").
  return name.size() < 15 && stat_comm(stat) == name;
}

bool process_is(pid_t pid, std::string_view name) {
  char dir[32];
  std::snprintf(dir, sizeof dir, "/proc/%d/", int(pid));
  std::string base(dir);
  std::string stat = read_small(base + "stat");
  if (stat.empty()) return false;
  return process_matches(name, stat, read_small(base + "cmdline"));
}

}  // namespace shutils_detail
