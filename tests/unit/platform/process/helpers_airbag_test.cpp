// Crash reports: a child of the test installs the handler, names a step and
// crashes; the report must name both, and the child must still die of the
// signal itself.  The child mounts its own /tmp (when it may) so the report
// file it writes stays private to it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "framework/platform/shutils.h"

namespace {

struct Crash {
  int signal = 0;       // what the child died of
  std::string stderr_;  // what it wrote there
  std::string logfile;  // its /tmp/airbag.log ("-" when it had no private /tmp)
};

// A page that may not be touched: a real fault, which the sanitizers leave
// to the handler (unlike a null pointer, which they report themselves).
volatile int *forbidden_page() {
  void *p = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return static_cast<volatile int *>(p);
}

Crash crash_child(int how) {
  int err[2], file[2];
  EXPECT_EQ(pipe(err), 0);
  EXPECT_EQ(pipe(file), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(err[0]);
    close(file[0]);
    dup2(err[1], 2);
    bool private_tmp = unshare(CLONE_NEWNS) == 0 &&
                       mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                       mount("tmpfs", "/tmp", "tmpfs", 0, nullptr) == 0;
    if (!private_tmp) {
      (void)!write(file[1], "-", 1);
      close(file[1]);
      file[1] = -1;
    }
    // The report file is read back by a grandchild after the crash.
    pid_t crasher = getpid();
    pid_t reader = fork();
    if (reader == 0) {
      if (file[1] >= 0) {
        // Until the crashed child is gone (bounded: never outlive the test).
        for (int i = 0; i < 10000 && getppid() == crasher; ++i) usleep(1000);
        std::string text = file_to_string("/tmp/airbag.log");
        (void)!write(file[1], text.data(), text.size());
      }
      _exit(0);
    }
    if (file[1] >= 0) close(file[1]);
    airbag_init();
    airbag_setpostinfo("start_lan");
    airbag_setpostinfo("dhcpc bound");  // the last step named is reported
    if (how == SIGSEGV) *forbidden_page() = 1;
    if (how == SIGABRT) abort();
    if (how == SIGBUS) raise(SIGBUS);
    _exit(0);
  }
  close(err[1]);
  close(file[1]);
  Crash c;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) c.signal = WTERMSIG(status);
  char buffer[1024];
  ssize_t n;
  while ((n = read(err[0], buffer, sizeof buffer)) > 0) c.stderr_.append(buffer, size_t(n));
  while ((n = read(file[0], buffer, sizeof buffer)) > 0) c.logfile.append(buffer, size_t(n));
  close(err[0]);
  close(file[0]);
  return c;
}

TEST(HelpersAirbag, ReportsSignalAndStepThenDiesOfIt) {
  const struct {
    int sig;
    const char *name;
  } cases[] = {{SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"}};
  bool emulated = false;
  for (const auto &c : cases) {
    Crash crash = crash_child(c.sig);
    EXPECT_EQ(crash.signal, c.sig) << c.name;
    EXPECT_NE(crash.stderr_.find(std::string("crashed with ") + c.name), std::string::npos)
        << crash.stderr_;
    EXPECT_NE(crash.stderr_.find("in step \"dhcpc bound\"\n"), std::string::npos) << crash.stderr_;
    // qemu-user (the cross builds' test runs) reports the child's death on
    // its stderr too, after our report: that line is the emulator's.
    if (crash.stderr_.find("\nqemu: uncaught target signal") != std::string::npos) {
      emulated = true;
      continue;
    }
    if (crash.logfile != "-") {
      EXPECT_EQ(crash.logfile, crash.stderr_) << c.name;
    }
  }
  if (emulated)
    GTEST_SKIP() << "under emulation: qemu adds its own line to a crashing child's stderr, so "
                    "the log file cannot equal it";
}

TEST(HelpersAirbag, StepNameIsCutNotOverrun) {
  std::string long_step(300, 's');
  airbag_setpostinfo(long_step.c_str());  // no handler installed here: only the copy
  airbag_setpostinfo(nullptr);
  airbag_setpostinfo("");
}

}  // namespace
