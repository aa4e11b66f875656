// System helper library: running programs, processes and signals, kernel
// modules and settings, files, word lists, logging, bounded text, crash
// reports and LEDs.  The one door between the services and the system for
// everything but the configuration store (nvram.h) and network interfaces
// (netif.h).
#pragma once

#include <sys/types.h>

#include <cstdarg>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Running programs.  Programs run as argument vectors: no shell is involved.
// The child's exit status is always collected; a failed exec ends the child
// with status 127.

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
int killall(const char *name, int sig);  // 0 when one was signalled, -1 otherwise
std::vector<pid_t> pids_of(const char *name);

// ---------------------------------------------------------------------------
// Kernel modules, through the insmod/modprobe/rmmod programs.  Each module
// of the blank-separated list, in order: a bare name through modprobe, a
// path through insmod; rmmod takes names or paths.  Output discarded.
void insmod(const char *list);
void rmmod(const char *list);

// ---------------------------------------------------------------------------
// Files and kernel settings.  The writers return 0 on success, -1 on error.
bool f_exists(const char *path);  // anything there (links followed)
// Writes a generated file whole (atomically, mode 0644, a link at path is
// replaced, never followed); paths under /proc, /sys and /dev go through
// writeproc.  Use write_file_atomic (safefile.h) for files with secrets.
int buf_to_file(const char *path, const char *text);
// Writes text (as it is, no newline added) into an existing file: never
// creates one (a plain file is rewritten whole).  A short or refused write
// is an error.
int writeproc(const char *path, const char *text);
// name: "net.ipv4.ip_forward" (dots separate) or, once it holds a '/', a
// path whose dots are literal ("net/ipv4/conf/eth0.1/rp_filter").  Empty,
// "." and ".." components are refused.
int writeprocsys(const char *name, const char *text);     // under /proc/sys/
int writeprocsysnet(const char *name, const char *text);  // under /proc/sys/net/
int writevaproc(const char *text, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int writeint(const char *path, int n);
std::string file_to_string(const char *path);  // "" when unreadable

// Walks the kernel settings under /proc/sys in name order and calls
// callback(directory, key, file name, nullptr, cleanup) for each one that can
// be read and written; directory is its full directory path
// ("/proc/sys/net/ipv4"), key the configuration key that mirrors it: the path
// below /proc/sys with '/' replaced by '.' ("net.ipv4.ip_forward").
// Write-only triggers, read-only values and fs/binfmt_misc are left out.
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
// The pieces of text between separators (lines for '\n', the words of a
// /proc cmdline for '\0'), empty pieces kept; a separator at the very end
// ends the last piece.  The views point into text.
std::vector<std::string_view> split_fields(std::string_view text, char separator);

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
// Logging.  orvane_loginfo goes to the system log (facility daemon) with the
// tag; orvane_debug (tag "debug<category>", priority debug) only when the
// configuration key "console_debug" is 1 or the category's number is one of
// the words of "debug_categories"; when console_debug is 1 and standard error
// is a terminal, the line is shown there too.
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

// LEDs: the platform's numbers (see led.cpp for which function each one
// is); actions 0 on, 1 off, 2 blink.  /sys/class/leds where present, else
// nothing.
void led_control(int led, int action);

// GPIO pins (/sys/class/gpio, exported on first use).  get_gpio: the pin's
// level, 0 or 1, or -1 when the board has no such pin.  set_gpio makes the
// pin an output at value (non-zero: high); nothing where there is none.
int get_gpio(int pin);
void set_gpio(int pin, int value);
