// Running programs and finding processes.
//
// Programs run as argument vectors through vfork and execv, looked up on
// the firmware's PATH that every entry point sets first; no shell is
// involved but for sysprintf/orvane_system, whose lines are the job.  The
// lookup is made before anything starts, so a program that is not installed
// costs no process (and no exec tried along the PATH); vfork does not copy
// the caller, whose memory a firewall build makes large.  The parent opens the
// child's output file and /dev/null itself, so that a bad path is reported
// as "could not start" (-1) and the child before its exec only rearranges
// descriptors, resets signals and closes what it inherited.
// A child given a time limit runs in its own process group, so
// that on expiry everything it started is killed with it.
//
// Processes are found by reading /proc: a process is called by the base name
// of its argv[0] (for a script run by an interpreter, of the script; for a
// daemon that rewrote it as "name: status", of name).  The kernel's command
// name is not used: it is cut to 15 characters, and exec -a leaves it at the
// program's own name.  Nor is the executable a link leads to: a daemon run
// through a link of another name (/tmp/openvpnserver -> /usr/sbin/openvpn)
// is stopped apart from the program's other instances.  Zombies and the
// calling process never match.  Only /proc/PID/cmdline is read for most
// processes, stat (for the state) only once the name matches.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "framework/platform/process/shutils_detail.h"
#include "framework/platform/shutils.h"

namespace {

using shutils_detail::Fd;

// A descriptor for the child kept above 2: a caller started with its
// standard descriptors closed would otherwise get 1 or 2 back from open, and
// dup2 onto the same number would leave it close-on-exec.
int above_stdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

// Opens the output target: ">>path" appends, ">path" or "path" truncates.
int open_output(const char *output) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY;
  if (std::strncmp(output, ">>", 2) == 0) {
    output += 2;
    flags |= O_APPEND;
  } else {
    if (*output == '>') ++output;
    flags |= O_TRUNC;
  }
  // Devices (/dev/null, /dev/console) may be links; generated files not.
  if (std::strncmp(output, "/dev/", 5) != 0) flags |= O_NOFOLLOW;
  return above_stdio(open(output, flags, 0644));
}

// The program argv[0] names: a path as it stands, a bare name looked up on
// PATH as execvp would (the first regular file there that may be run).
// "" when there is none.
std::string find_program(const char *name) {
  if (std::strchr(name, '/')) return name;
  const char *path = getenv("PATH");
  std::string_view dirs = path ? path : "/bin:/usr/bin";
  for (std::string_view dir : split_fields(dirs, ':')) {
    std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

// A program that is not installed is logged once per process, and never
// costs a process.
void note_missing(const char *name) {
  static std::set<std::string> *noted = new std::set<std::string>;
  if (noted->insert(name).second)
    orvane_loginfo("service", "%s: not installed, not run", name);
}

// In the child, between vfork and exec: only system calls, on the child's
// own part of the stack.  The handlers go first (a signal must not run the
// parent's handler in the child), then the mask, the process group and the
// descriptors.  A file without a "#!" line runs through the shell, as
// execvp would do.
[[noreturn]] void child_exec(const char *path, const char *const argv[], int out, int in,
                             bool own_group) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  if (own_group) setpgid(0, 0);
  if (in >= 0) dup2(in, 0);
  if (out >= 0) {
    dup2(out, 1);
    dup2(out, 2);
  }
  if (close_range(3, ~0U, 0) != 0) {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
  }
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execv(path, const_cast<char *const *>(argv));
  if (errno == ENOEXEC) {
    const char *sh[64] = {"/bin/sh", path};
    int n = 2;
    for (int i = 1; argv[i] && n < 63; ++i) sh[n++] = argv[i];
    sh[n] = nullptr;
    execv("/bin/sh", const_cast<char *const *>(sh));
  }
  _exit(127);
}

// Starts the program without copying this process (vfork: a firewall build
// is large, and the child only prepares the exec).  Every signal is blocked
// across it, so that none reaches the child before its handlers are reset.
// With copy set the caller is copied (fork) and goes on at once, while the
// child starts: for a child started early on, while the caller is small.
pid_t start_child(const std::string &path, const char *const argv[], int out, int in,
                  bool own_group, bool copy = false) {
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  pid_t child = copy ? fork() : vfork();
  if (child == 0) child_exec(path.c_str(), argv, out, in, own_group);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return child;
}

int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int wait_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;  // reaped elsewhere (SIGCHLD ignored)
  }
  return decode_status(status);
}

long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Waits for pid at most timeout seconds; then kills its group and reaps it.
int wait_child_for(pid_t pid, int timeout) {
  long long deadline = now_ms() + timeout * 1000LL;
  Fd pidfd(int(syscall(SYS_pidfd_open, pid, 0)));
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return decode_status(status);
    if (r < 0 && errno != EINTR) return -1;
    long long left = deadline - now_ms();
    if (left <= 0) break;
    if (pidfd.fd >= 0) {
      pollfd p{pidfd.fd, POLLIN, 0};
      poll(&p, 1, int(std::min(left, 1000LL)));
    } else {
      usleep(useconds_t(std::min(left, 10LL)) * 1000);
    }
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  return wait_child(pid);
}

// Quotes a word for the log when it would otherwise be ambiguous, and keeps
// control bytes out of the log line.
std::string log_word(const char *word) {
  std::string out;
  bool plain = *word != '\0';
  for (const char *p = word; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7f) {
      out += '?';
      plain = false;
    } else {
      if (c == ' ' || c == '\'' || c == '"' || c == '\\') plain = false;
      if (c == '\'') out += "'\\'";
      out += char(c);
    }
  }
  return plain ? out : "'" + out + "'";
}

std::vector<const char *> c_argv(const std::vector<std::string> &argv) {
  std::vector<const char *> v;
  v.reserve(argv.size() + 1);
  for (const auto &a : argv) v.push_back(a.c_str());
  v.push_back(nullptr);
  return v;
}

}  // namespace

const char firmware_path[] =
    "/sbin:/usr/sbin:/bin:/usr/bin"
    ":/usr/local/sbin:/usr/local/bin"
    ":/jffs/sbin:/jffs/bin:/jffs/usr/sbin:/jffs/usr/bin"
    ":/mmc/sbin:/mmc/bin:/mmc/usr/sbin:/mmc/usr/bin"
    ":/sd/sbin:/sd/bin:/sd/usr/sbin:/sd/usr/bin"
    ":/opt/sbin:/opt/bin";

void use_firmware_path() { setenv("PATH", firmware_path, 1); }

namespace {

// The program to start for name and its output descriptor: 0, or 127 when
// it is not installed, -1 when the output cannot be opened (each logged).
int prepare_start(const char *name, const char *output, std::string &program, Fd &out) {
  program = find_program(name);
  if (program.empty()) {
    note_missing(name);
    return 127;
  }
  out.fd = output ? open_output(output) : -1;
  if (output && out.fd < 0) {
    orvane_loginfo("service", "%s: cannot open %s: %s", name, output, std::strerror(errno));
    return -1;
  }
  return 0;
}

}  // namespace

int _evalpid(const char *const argv[], const char *output, int timeout, pid_t *pid) {
  if (pid) *pid = -1;
  if (!argv || !argv[0] || !*argv[0]) return -1;
  std::string program;
  Fd out;
  if (int rc = prepare_start(argv[0], output, program, out)) return rc;
  Fd in(pid ? above_stdio(open("/dev/null", O_RDONLY | O_CLOEXEC)) : -1);
  bool own_group = timeout > 0 && !pid;
  std::fflush(nullptr);  // what this process printed comes before the child's output
  pid_t child = start_child(program, argv, out.fd, in.fd, own_group);
  if (child < 0) return -1;
  if (pid) {
    *pid = child;
    return 0;
  }
  return timeout > 0 ? wait_child_for(child, timeout) : wait_child(child);
}

bool FedChild::start(const std::vector<std::string> &argv, const char *output) {
  if (pid_ > 0 || argv.empty() || argv[0].empty()) return false;
  std::string program;
  Fd out;
  if (int rc = prepare_start(argv[0].c_str(), output, program, out)) {
    status_ = rc;
    return false;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  Fd read_end(above_stdio(ends[0]));
  Fd write_end(above_stdio(ends[1]));
  if (read_end.fd < 0 || write_end.fd < 0) return false;
  std::fflush(nullptr);
  pid_t child = start_child(program, c_argv(argv).data(), out.fd, read_end.fd, false, true);
  if (child < 0) return false;
  pid_ = child;
  input_ = write_end.fd;
  write_end.fd = -1;
  return true;
}

// A child that stopped reading must not end this process with SIGPIPE:
// the signal is held while writing and a SIGPIPE the write raised is taken
// back before it is let through.
bool FedChild::feed(std::string_view text) {
  if (input_ < 0) return false;
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipe_only, &old);
  // Room for the whole text where the kernel allows it (without the
  // privilege to go past it, the system's most, usually 1 MB): the writer
  // then never waits for the reader to catch up, a context switch for every
  // pipe's worth otherwise.
  if (text.size() > 65536 &&
      fcntl(input_, F_SETPIPE_SZ, int(std::min<size_t>(text.size(), 1 << 24))) < 0)
    fcntl(input_, F_SETPIPE_SZ, 1 << 20);
  bool ok = write_all(input_, text);
  if (!ok && errno == EPIPE && !sigismember(&old, SIGPIPE)) {
    timespec none{};
    sigtimedwait(&pipe_only, nullptr, &none);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

void FedChild::end_input() {
  if (input_ >= 0) close(input_), input_ = -1;
}

int FedChild::finish() {
  end_input();
  if (pid_ > 0) status_ = wait_child(pid_), pid_ = -1;
  return status_;
}

FedChild::~FedChild() { finish(); }

std::string format_command_line(const char *const argv[], std::initializer_list<int> secret) {
  std::string line;
  for (int i = 0; argv && argv[i]; ++i) {
    if (i) line += ' ';
    bool hidden = std::find(secret.begin(), secret.end(), i) != secret.end();
    line += hidden ? std::string("****") : log_word(argv[i]);
  }
  return line;
}

int _log_evalpid_hiding(const char *const argv[], const char *output, int timeout, pid_t *pid,
                        std::initializer_list<int> secret) {
  if (argv && argv[0]) {
    orvane_loginfo(shutils_detail::base_name(argv[0]).c_str(), "%s",
                   format_command_line(argv, secret).c_str());
  }
  return _evalpid(argv, output, timeout, pid);
}

int _log_evalpid(const char *const argv[], const char *output, int timeout, pid_t *pid) {
  return _log_evalpid_hiding(argv, output, timeout, pid, {});
}

int eval_argv(const std::vector<std::string> &argv, const char *output, int timeout, pid_t *pid) {
  return _evalpid(c_argv(argv).data(), output, timeout, pid);
}

int log_eval_argv(const std::vector<std::string> &argv, const char *output, int timeout,
                  pid_t *pid) {
  return _log_evalpid(c_argv(argv).data(), output, timeout, pid);
}

int log_eval_argv_hiding(const std::vector<std::string> &argv, std::initializer_list<int> secret,
                         const char *output, int timeout, pid_t *pid) {
  return _log_evalpid_hiding(c_argv(argv).data(), output, timeout, pid, secret);
}

// ---------------------------------------------------------------------------
// Shell lines.  The shell handles a trailing "&" itself: it leaves the
// command running with its input from /dev/null and returns at once.

int orvane_system(const char *line) {
  if (!line) return -1;
  const char *argv[] = {"/bin/sh", "-c", line, nullptr};
  return _evalpid(argv, nullptr, 0, nullptr);
}

int sysprintf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n < 0) {
    va_end(ap);
    return -1;
  }
  std::string line(size_t(n) + 1, '\0');
  std::vsnprintf(line.data(), line.size(), fmt, ap);
  va_end(ap);
  line.resize(size_t(n));
  return orvane_system(line.c_str());
}

// ---------------------------------------------------------------------------
// Processes.

namespace {

// Calls found(pid) for the processes called name but this one, in /proc's
// order, while it returns true.
template <typename Found>
void scan_processes(const char *name, Found found) {
  if (!name || !*name) return;
  DIR *dir = opendir("/proc");
  if (!dir) return;
  pid_t self = getpid();
  while (dirent *e = readdir(dir)) {
    char *end = nullptr;
    long n = std::strtol(e->d_name, &end, 10);
    if (n <= 0 || *end || pid_t(n) == self) continue;
    if (shutils_detail::process_is(pid_t(n), name) && !found(pid_t(n))) break;
  }
  closedir(dir);
}

// The process id in the pid file of the daemon name, or -1.
pid_t pid_file_of(const char *name) {
  if (!name || !*name || std::strchr(name, '/')) return -1;
  std::string path = std::string("/var/run/") + name + ".pid";
  Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.fd < 0) return -1;
  char text[24];
  ssize_t got = read(fd.fd, text, sizeof text - 1);
  if (got <= 0) return -1;
  text[got] = '\0';
  char *end = nullptr;
  long n = std::strtol(text, &end, 10);
  return n > 0 && n < (1L << 22) && end != text && (*end == '\0' || *end == '\n') ? pid_t(n) : -1;
}

}  // namespace

std::vector<pid_t> pids_of(const char *name) {
  std::vector<pid_t> pids;
  scan_processes(name, [&](pid_t p) {
    pids.push_back(p);
    return true;
  });
  std::sort(pids.begin(), pids.end());
  return pids;
}

bool process_running(const char *name) {
  if (!name || !*name) return false;
  // Whoever the pid file names is checked as the walk would check it.
  pid_t listed = pid_file_of(name);
  if (listed > 0 && listed != getpid() && shutils_detail::process_is(listed, name)) return true;
  bool any = false;
  scan_processes(name, [&](pid_t) {
    any = true;
    return false;
  });
  return any;
}

bool process_runs(pid_t pid, const char *name, std::string_view arg) {
  if (pid <= 0 || pid == getpid() || !name || !*name) return false;
  return shutils_detail::process_is_with_arg(pid, name, arg);
}

pid_t pidof(const char *name) {
  std::vector<pid_t> pids = pids_of(name);
  return pids.empty() ? -1 : pids.front();
}

int killall(const char *name, int sig) {
  int signalled = 0;
  for (pid_t p : pids_of(name)) {
    if (kill(p, sig) == 0) ++signalled;
  }
  return signalled ? 0 : -1;
}
