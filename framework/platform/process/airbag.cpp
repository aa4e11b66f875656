// Crash reports.  A fatal signal writes one line naming the signal, the
// faulting address and the step that ran (airbag_setpostinfo) to standard
// error, to /tmp/airbag.log and to the system log socket, then dies of the
// same signal with the default action, so the exit status and any core dump
// stay what they would have been.  Nothing planted in /tmp can hold the
// crashing process or receive its line: the report file is written only when
// it is ours.  The handler runs on its own stack (a stack overflow is
// reported too) and makes only async-signal-safe calls: the line is
// assembled by hand, and the system log is reached by sending a datagram to
// /dev/log rather than through syslog(3).
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/platform/shutils.h"

namespace {

constexpr size_t step_size = 128;
char step[step_size];  // last byte always NUL
char alt_stack[64 * 1024];
const int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

struct Line {
  char text[512];
  size_t used = 0;
  void add(const char *s) {
    while (*s && used < sizeof text - 1) text[used++] = *s++;
  }
  void add_number(unsigned long n, unsigned base) {
    char digits[32];
    size_t k = 0;
    do {
      digits[k++] = "0123456789abcdef"[n % base];
      n /= base;
    } while (n && k < sizeof digits);
    while (k && used < sizeof text - 1) text[used++] = digits[--k];
  }
};

const char *signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void send_to_log(const Line &body) {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, "/dev/log", sizeof "/dev/log");
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
    Line msg;
    msg.add("<26>");  // daemon.crit
    msg.add(body.text);
    (void)!send(fd, msg.text, msg.used, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  close(fd);
}

// /tmp is open to every user: the report file is written only when it is a
// regular file of ours that nobody else can write.  O_NONBLOCK: a FIFO
// planted there must not hold a crashing process (opening one for writing
// would wait for a reader), and fstat, not the name, says what was opened.
void append_report(const Line &line) {
  int fd = open("/tmp/airbag.log",
                O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && !(st.st_mode & 022))
    (void)!write(fd, line.text, line.used);
  close(fd);
}

void handler(int sig, siginfo_t *info, void *) {
  int saved = errno;
  Line line;
  line.add("service[");
  line.add_number(static_cast<unsigned long>(getpid()), 10);
  line.add("]: crashed with ");
  line.add(signal_name(sig));
  line.add(" (");
  line.add_number(static_cast<unsigned long>(sig), 10);
  line.add(")");
  if (info && info->si_code > 0) {  // raised by a fault: where it happened
    line.add(" at 0x");
    line.add_number(reinterpret_cast<unsigned long>(info->si_addr), 16);
  } else if (info) {  // sent: by whom
    line.add(" from pid ");
    line.add_number(static_cast<unsigned long>(info->si_pid), 10);
  }
  line.add(" in step \"");
  line.add(step);
  line.add("\"");
  send_to_log(line);
  line.add("\n");
  (void)!write(2, line.text, line.used);
  append_report(line);
  errno = saved;
  // SA_RESETHAND restored the default action: a fault repeats on return
  // and kills the process; a signal sent by kill() or abort() is raised again.
  if (!info || info->si_code <= 0) raise(sig);
}

}  // namespace

void airbag_setpostinfo(const char *text) {
  size_t n = text ? strnlen(text, step_size - 1) : 0;
  if (n) std::memcpy(step, text, n);
  step[n] = '\0';
}

void airbag_init() {
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = handler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int sig : fatal_signals) sigaction(sig, &sa, nullptr);
}
