// Deciding which program a process runs, from its /proc entries.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "framework/platform/process/shutils_detail.h"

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


// The state letter of /proc/PID/stat: after the last ')' of the command.
char stat_state(std::string_view stat) {
  size_t close = stat.rfind(')');
  if (close == std::string_view::npos || close + 2 >= stat.size()) return '?';
  return stat[close + 2];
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

// The start of a /proc file, in one read: the first page holds the state of
// stat and the program name and script of cmdline.
std::string_view read_start(const char *path, char *buffer, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t n = read(fd, buffer, size);
  close(fd);
  return std::string_view(buffer, n > 0 ? size_t(n) : 0);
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
  std::vector<std::string_view> args = split_fields(cmdline, '\0');
  if (args.empty()) return false;  // kernel threads (and zombies) have no argument vector
  if (argv_names(args, 0, name)) return true;
  // A daemon that rewrote its argument vector as "name: what it does".
  size_t colon = args[0].find(": ");
  return colon != std::string_view::npos && colon && base_name(args[0].substr(0, colon)) == name;
}

bool process_is(pid_t pid, std::string_view name) {
  char path[40], args[4096], stat[1024];
  std::snprintf(path, sizeof path, "/proc/%d/cmdline", int(pid));
  std::string_view cmdline = read_start(path, args, sizeof args);
  // Most processes are called otherwise: read their state only once the
  // name matches (a zombie has no argument vector and never gets here).
  if (!process_matches(name, "0 (?) R", cmdline)) return false;
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  return process_matches(name, read_start(path, stat, sizeof stat), cmdline);
}

bool process_is_with_arg(pid_t pid, std::string_view name, std::string_view arg) {
  char path[40], args[4096], stat[1024];
  std::snprintf(path, sizeof path, "/proc/%d/cmdline", int(pid));
  std::string_view cmdline = read_start(path, args, sizeof args);
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  if (!process_matches(name, read_start(path, stat, sizeof stat), cmdline)) return false;
  for (std::string_view word : split_fields(cmdline, '\0'))
    if (word == arg) return true;
  return false;
}

}  // namespace shutils_detail
