// Running programs, processes and signals, kernel modules and crash reports.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// The search path of everything the program runs, whatever its caller's was
// (a hook's, cron's "/usr/bin:/bin", none at all): the firmware's
// directories first, then the user's own on the router's storage.  World-
// writable places (/tmp) are never on it.
extern const char firmware_path[];
// Sets PATH to firmware_path for this process and all it starts.
void use_firmware_path();

// ---------------------------------------------------------------------------
// Running programs.  Programs run as argument vectors: no shell is involved.
// The child's exit status is always collected.  A program that is not on
// PATH (or cannot be run) gives status 127 without a process being started;
// the first time in a process it is logged.

// Runs argv (argv[0] looked up on PATH; the child gets the signal
// dispositions and mask reset, descriptors above 2 closed, and, when left in
// the background, its input from /dev/null).  output: null keeps the caller's
// standard output and error; a path sends both there (">path" truncates is
// the default, a leading ">>" appends).  timeout: seconds before the child is
// killed (0: none).  pid: when non-null the child is left running in the
// background, its id stored there, and 0 returned.  Otherwise returns the
// exit status, 128+signal when it died of a signal, -1 when it could not be
// started (or its output file could not be opened).  With a time limit the
// child runs in a process group of its own, and on expiry the whole group is
// killed (SIGKILL) and the child reaped: the result is then 137.  A caller
// that ignores SIGCHLD gets -1, as its children's statuses are discarded.
int _evalpid(const char *const argv[], const char *output, int timeout, pid_t *pid);
// The same, after logging the command line.
int _log_evalpid(const char *const argv[], const char *output, int timeout, pid_t *pid);

// The same, with the words at the indexes in secret (argv[0] is 0) logged as
// "****": for arguments that carry a password or key.
int _log_evalpid_hiding(const char *const argv[], const char *output, int timeout, pid_t *pid,
                        std::initializer_list<int> secret);
// The command line as it is logged: words separated by blanks, a word with a
// blank or quote in single quotes, control bytes as '?', secret words "****".
std::string format_command_line(const char *const argv[], std::initializer_list<int> secret = {});

int eval_argv(const std::vector<std::string> &argv, const char *output = nullptr,
              int timeout = 0, pid_t *pid = nullptr);
int log_eval_argv(const std::vector<std::string> &argv, const char *output = nullptr,
                  int timeout = 0, pid_t *pid = nullptr);

int log_eval_argv_hiding(const std::vector<std::string> &argv, std::initializer_list<int> secret,
                         const char *output = nullptr, int timeout = 0, pid_t *pid = nullptr);

// A program left running with its standard input from a pipe this process
// writes: for a program whose own start-up takes a while and that reads what
// the caller is still preparing (a rule set being rendered).  Started as
// eval_argv starts a program, output as there.  The child is reaped when the
// holder goes, its input ended first.
class FedChild {
 public:
  FedChild() = default;
  FedChild(const FedChild &) = delete;
  FedChild &operator=(const FedChild &) = delete;
  ~FedChild();
  // False when it could not be started; finish() then gives 127 (not
  // installed) or -1.
  bool start(const std::vector<std::string> &argv, const char *output);
  bool running() const { return pid_ > 0; }
  // Writes text to its input; false once it no longer reads (it ended).
  bool feed(std::string_view text);
  // Ends its input: what it was fed is all it gets.
  void end_input();
  // Ends its input and waits: the exit status as eval_argv gives it.
  int finish();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int status_ = -1;
};

namespace detail {
inline void push_arg(std::vector<std::string> &v, const char *s) {
  if (s) v.emplace_back(s);
}
inline void push_arg(std::vector<std::string> &v, const std::string &s) { v.push_back(s); }
inline void push_arg(std::vector<std::string> &v, std::string_view s) { v.emplace_back(s); }
inline void push_arg(std::vector<std::string> &v, std::nullptr_t) { (void)v; }
template <typename... A>
std::vector<std::string> make_argv(A &&...a) {
  std::vector<std::string> v;
  v.reserve(sizeof...(a));
  (push_arg(v, a), ...);
  return v;
}
}  // namespace detail

// eval_va("ifconfig", ifname, "up"): a trailing nullptr is accepted and
// ignored, so calls may keep the C habit of ending the list with it.  Any
// null word is left out (an optional word: cond ? "-x" : nullptr), so the
// words after it move up: never pass a value that may be null where its
// position matters (nvram_safe_get never is).
template <typename... A>
int eval_va(A &&...a) {
  return eval_argv(detail::make_argv(a...));
}
// Output discarded.
template <typename... A>
int eval_va_silence(A &&...a) {
  return eval_argv(detail::make_argv(a...), "/dev/null");
}
// Command line logged first.
template <typename... A>
int log_eval_va(A &&...a) {
  return log_eval_argv(detail::make_argv(a...));
}

// log_eval_va_hiding({4}, "prog", "-u", user, "-p", password): logged with
// the password shown as "****".
template <typename... A>
int log_eval_va_hiding(std::initializer_list<int> secret, A &&...a) {
  return log_eval_argv_hiding(detail::make_argv(a...), secret);
}

// Shell lines, only where the shell is the job (user scripts, fixed text):
// /bin/sh -c line.  Never build one from configuration or peer values.
// Returns the shell's exit status.  A trailing "&" leaves the line running
// (the shell returns at once).
int sysprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int orvane_system(const char *line);

// ---------------------------------------------------------------------------
// Processes.  Names match the program name: the base name of argv[0] (not
// the kernel's comm, cut to 15 characters); for a script run by an
// interpreter (sh, ash, dash, bash, python, python3, perl, lua; busybox for
// its applets) the base name of the script; for a daemon that rewrote its
// argv[0] as "name: status", name.  The target of a link does not count:
// "openvpnserver", a link to openvpn, is not an "openvpn".  Zombies, kernel
// threads and the calling process are never counted.

pid_t pidof(const char *name);           // the lowest such id, or -1 when none runs
// Whether any such process runs: the daemon's pid file /var/run/<name>.pid,
// when it names one, answers without a walk through /proc.
bool process_running(const char *name);
int killall(const char *name, int sig);  // 0 when one was signalled, -1 otherwise
std::vector<pid_t> pids_of(const char *name);
// Whether pid is a process called name (as above) whose argument vector
// holds the word arg: for a pid read from a pid file, which may since have
// been given to another program, or to another instance of the same one.
bool process_runs(pid_t pid, const char *name, std::string_view arg);

// ---------------------------------------------------------------------------
// Kernel modules, through the insmod/modprobe/rmmod programs.  Each module
// of the blank-separated list, in order: a bare name through modprobe, a
// path through insmod, each skipped when the kernel already has it; rmmod
// takes names or paths.  Output discarded.
void insmod(const char *list);
void rmmod(const char *list);
// The modules of the list that the kernel lacks, in order: the names
// through one `modprobe -a`, the paths through insmod.  A module still
// missing after its try is remembered until the kernel boots again (or a
// module is removed) and not tried again.
void load_modules(const char *list);
// Whether the kernel has the module: loaded, built in, or what it provides
// to netfilter registered.
bool kernel_has_module(const char *name);
// One module through one program, for trial loads (driver detection):
// "modprobe name", or "insmod name" with use_insmod; output discarded.  The
// program's exit status.
int try_load_module(const char *name, bool use_insmod);
// "modprobe -r name", or "rmmod name" with use_insmod.
int try_unload_module(const char *name, bool use_insmod);
// The kernel has the module, built in or loaded (/sys/module/<name>).
bool module_loaded(const char *name);

// ---------------------------------------------------------------------------
// Crash reports: a fatal signal is logged with the name of the step that ran.
void airbag_init();
void airbag_setpostinfo(const char *text);
