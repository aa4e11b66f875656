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
#include <sys/stat.h>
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

// What stands at /tmp/airbag.log before the crash: nothing, a FIFO nobody
// reads, or a file another user made that anybody may write.
enum class Planted { nothing, fifo, foreign };

// Waits for pid at most ten seconds; a child that hangs is killed (and then
// shows SIGKILL, not the signal it was meant to die of).
int wait_bounded(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return status;
}

Crash crash_child(int how, Planted planted = Planted::nothing) {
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
    } else if (planted == Planted::fifo) {
      mkfifo("/tmp/airbag.log", 0666);
    } else if (planted == Planted::foreign) {
      int fd = open("/tmp/airbag.log", O_WRONLY | O_CREAT, 0666);
      (void)!write(fd, "planted\n", 8);
      (void)!fchown(fd, 65534, 65534);
      fchmod(fd, 0666);
      close(fd);
    }
    // The report file is read back by a grandchild after the crash.
    pid_t crasher = getpid();
    pid_t reader = fork();
    if (reader == 0) {
      if (file[1] >= 0) {
        // Until the crashed child is gone (bounded: never outlive the test).
        for (int i = 0; i < 20000 && getppid() == crasher; ++i) usleep(1000);
        struct stat st;
        std::string text = lstat("/tmp/airbag.log", &st) == 0 && S_ISFIFO(st.st_mode)
                               ? "fifo"
                               : file_to_string("/tmp/airbag.log");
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
  int status = wait_bounded(pid);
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

// Anything but our own file at the report's path is left alone, and the
// crash is still reported and still kills: a FIFO must not hold the
// crashing process, another user's file must not receive the line.
TEST(HelpersAirbag, PlantedReportFileNeitherBlocksNorReceives) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp and a file of another user";
  const struct {
    Planted planted;
    const char *name;
    const char *left;  // what the report's path holds afterwards
  } cases[] = {{Planted::fifo, "FIFO", "fifo"}, {Planted::foreign, "another user's file", "planted\n"}};
  for (const auto &c : cases) {
    Crash crash = crash_child(SIGSEGV, c.planted);
    if (crash.logfile == "-") GTEST_SKIP() << "no private /tmp here";
    EXPECT_EQ(crash.signal, SIGSEGV) << c.name << ": the crashing process hung or did not die of it";
    EXPECT_NE(crash.stderr_.find("in step \"dhcpc bound\""), std::string::npos)
        << c.name << ": " << crash.stderr_;
    EXPECT_EQ(crash.logfile, c.left) << c.name;
  }
}

TEST(HelpersAirbag, StepNameIsCutNotOverrun) {
  std::string long_step(300, 's');
  airbag_setpostinfo(long_step.c_str());  // no handler installed here: only the copy
  airbag_setpostinfo(nullptr);
  airbag_setpostinfo("");
}

}  // namespace
