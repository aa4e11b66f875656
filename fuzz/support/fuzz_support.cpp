/*
 * Ends a fuzz run with a printed report when a check fails, and gives the targets small file
 * helpers and one temporary directory per process. A failed check escapes its value, writes the
 * report to the descriptor saved at start-up, then aborts. The list of known findings and the
 * directory path are each built at first use and kept for the life of the process.
 */
#include "fuzz/support/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

namespace {

// libFuzzer's -close_fd_mask=2 silences what the code under test prints by
// pointing fd 2 at /dev/null; reports keep the descriptor taken here, before
// that happens.
const int report_fd = dup(2);

}  // namespace

// The code logs bad values as it meets them; at fuzzing speed that would
// flood the machine's system log.  These definitions win over the C
// library's for the whole program.
extern "C" {
void openlog(const char *, int, int) {}
void closelog() {}
void syslog(int, const char *, ...) {}
void vsyslog(int, const char *, va_list) {}
}

// Escapes the backslash too, so that a literal \x41 in the value cannot be mistaken for an escaped
// byte. The length is tested after each append: at 400 characters one more escape makes 404, and
// the result ends as 407 with the dots.
std::string fuzz_shown(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7f || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
    if (out.size() > 400) return out + "...";
  }
  return out;
}

void fuzz_fail(const char *what, std::string_view detail, const char *file, int line) {
  std::string text = std::string("fuzz check failed: ") + what + " (" + file + ":" +
                     std::to_string(line) + ")\n  value: " + fuzz_shown(detail) + "\n";
  int fd = report_fd >= 0 ? report_fd : 2;
  if (write(fd, text.data(), text.size()) < 0) {
  }
  std::abort();
}

bool fuzz_known(const char *id) {
  // A table that cannot be opened reads as empty, so no id is known and each guarded check stays
  // in force.
  static const std::set<std::string> *known = [] {
    auto *ids = new std::set<std::string>;
    std::string table = fuzz_read_file(FUZZ_SOURCE_DIR "/fuzz/known_findings.txt");
    size_t pos = 0;
    while (pos < table.size()) {
      size_t end = table.find('\n', pos);
      if (end == std::string::npos) end = table.size();
      std::string line = table.substr(pos, end - pos);
      pos = end + 1;
      if (line.empty() || line[0] == '#') continue;
      ids->insert(line.substr(0, line.find_first_of(" \t")));
    }
    return ids;
  }();
  return known->count(id) != 0;
}

const std::string &fuzz_scratch_dir() {
  static const std::string *dir = [] {
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/fuzz_XXXXXX";
    if (!mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    auto *d = new std::string(tmpl);
    // The string is never deleted, so this handler can still read the path. Abort runs no exit
    // handlers, so the directory outlives a failed check.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(fuzz_scratch_dir(), ec);
    });
    return d;
  }();
  return *dir;
}

bool fuzz_write_file(const std::string &path, std::string_view bytes) {
  // O_EXCL refuses an existing name, so the old file goes first; the new one then gets its mode
  // from this open instead of keeping the old mode.
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == bytes.size();
}

std::string fuzz_read_file(const std::string &path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

void fuzz_empty_dir(const std::string &dir) {
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(dir, ec))
    std::filesystem::remove_all(e.path(), ec);
}
