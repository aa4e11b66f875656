// System helper library: running programs, processes and signals, kernel
// modules and settings, files, word lists, logging, bounded text, crash
// reports and LEDs.  The one door between the services and the system for
// everything but the configuration store (nvram.h) and network interfaces
// (netif.h).
#pragma once

#include <sys/types.h>

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Running programs.  Programs run as argument vectors: no shell is involved.
// The child's exit status is always collected; a failed exec ends the child
// with status 127.

// Runs argv (argv[0] looked up on PATH).  output: null keeps the caller's
// standard output and error; a path sends both there (">path" truncates is
// the default, a leading ">>" appends).  timeout: seconds before the child is
// killed (0: none).  pid: when non-null the child is left running in the
// background, its id stored there, and 0 returned.  Otherwise returns the
// exit status, 128+signal when it died of a signal, -1 when it could not be
// started.
int _evalpid(const char *const argv[], const char *output, int timeout, pid_t *pid);
// The same, after logging the command line.
int _log_evalpid(const char *const argv[], const char *output, int timeout, pid_t *pid);

int eval_argv(const std::vector<std::string> &argv, const char *output = nullptr,
              int timeout = 0, pid_t *pid = nullptr);
int log_eval_argv(const std::vector<std::string> &argv, const char *output = nullptr,
                  int timeout = 0, pid_t *pid = nullptr);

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
// ignored, so calls may keep the C habit of ending the list with it.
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

// Shell lines, only where the shell is the job (user scripts, fixed text).
// Returns the shell's exit status.  A trailing "&" leaves the line running.
int sysprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int orvane_system(const char *line);

// ---------------------------------------------------------------------------
// Processes.  Names match the program name (the base name of the executable
// or of argv[0]), not only the kernel's 15-character comm; zombies and the
// calling process are never counted.

pid_t pidof(const char *name);           // a process id, or -1 when none runs
int killall(const char *name, int sig);  // 0 when one was signalled, -1 otherwise
std::vector<pid_t> pids_of(const char *name);

// ---------------------------------------------------------------------------
// Kernel modules, through the insmod/modprobe/rmmod programs.  Each module
// of the blank-separated list, in order.
void insmod(const char *list);
void rmmod(const char *list);

// ---------------------------------------------------------------------------
// Files and kernel settings.
bool f_exists(const char *path);
int buf_to_file(const char *path, const char *text);  // 0 on success
int writeproc(const char *path, const char *text);
int writeprocsys(const char *name, const char *text);     // under /proc/sys/
int writeprocsysnet(const char *name, const char *text);  // under /proc/sys/net/
int writevaproc(const char *text, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int writeint(const char *path, int n);
std::string file_to_string(const char *path);  // "" when unreadable

// Walks the kernel settings under /proc/sys and calls
// callback(directory, key, file name, nullptr, cleanup) for each writable one;
// key is the configuration key that mirrors it.
using sysctl_callback = void (*)(const char *directory, const char *key, const char *name,
                                 void *ignored, int cleanup);
void sysctl_apply(int cleanup, sysctl_callback callback);

// ---------------------------------------------------------------------------
// Word lists.  foreach_first copies the first word of list into word ("" when
// none) and returns a cursor; foreach_last copies the next one.  A loop ends at
// "".  Words longer than size-1 are cut.
const char *foreach_first(const char *list, char *word, const char *separators, size_t size);
const char *foreach_last(const char *cursor, char *word, const char *separators, size_t size);
std::vector<std::string> split_words(std::string_view list, std::string_view separators = " ");

// The index-th field (from 0) of a record, fields separated by any of
// delimiters (getentrybyidx: ">:"); null when there are fewer fields.
char *getentrybyidx_d(char *buffer, size_t size, const char *record, int index,
                      const char *delimiters);
char *getentrybyidx(char *buffer, size_t size, const char *record, int index);
template <size_t N>
char *getentrybyidx(char (&buffer)[N], const char *record, int index) {
  return getentrybyidx(buffer, N, record, index);
}
template <size_t N>
char *getentrybyidx_d(char (&buffer)[N], const char *record, int index, const char *delimiters) {
  return getentrybyidx_d(buffer, N, record, index, delimiters);
}

// ---------------------------------------------------------------------------
// Logging.  orvane_loginfo goes to the system log with the tag; orvane_debug
// only when the configuration key "console_debug" is 1 (or the category is
// enabled in "debug_categories").
void orvane_loginfo(const char *tag, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void orvane_debug(int category, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void orvane_logstart(const char *service, int result);

// ---------------------------------------------------------------------------
// Bounded text.
void *orvane_malloc(size_t size);  // aborts with a log line when out of memory
int orvane_snprintf(char *buffer, size_t size, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Appends text, the result bounded by the whole size of buffer.
char *orvane_strncat(char *buffer, size_t size, const char *text);

// ---------------------------------------------------------------------------
// Crash reports: a fatal signal is logged with the name of the step that ran.
void airbag_init();
void airbag_setpostinfo(const char *text);

// LEDs: the platform's numbers; /sys/class/leds where present, else nothing.
void led_control(int led, int action);
