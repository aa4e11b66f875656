// Running programs and finding processes, with real short-lived children of
// this test process.  Every process signalled here was started here and is
// found by a name unique to this run; the tests that find or signal
// processes by name run only inside the sandbox
// (tests/system/dispatch_daemon_api.sh runs them there).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "framework/platform/process/shutils_detail.h"
#include "framework/platform/shutils.h"
#include "tests/unit/support/helpers_sandbox.h"
#include "tests/unit/support/temp_dir.h"

namespace {

using shutils_detail::process_matches;

std::string slurp(const std::string &path) { return file_to_string(path.c_str()); }

std::string unique(const char *what) {
  return std::string("hlp-") + what + "-" + std::to_string(getpid()) + "-long-name";
}

int reap(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

char state_of(pid_t pid) {
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '-' : stat[close + 2];
}

// Polls (no fixed sleeps) until pred holds, at most a few seconds.
template <typename P>
bool eventually(P pred) {
  for (int i = 0; i < 500; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

using HelpersEval = TempDirTest;

TEST_F(HelpersEval, ExitStatuses) {
  struct Case {
    std::vector<std::string> argv;
    int status;
  } cases[] = {
      {{"true"}, 0},
      {{"false"}, 1},
      {{"sh", "-c", "exit 7"}, 7},
      {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
      {{"/nonexistent/program"}, 127},
      {{"no-such-program-on-path-xyz"}, 127},
  };
  for (const Case &c : cases) EXPECT_EQ(eval_argv(c.argv), c.status) << c.argv.back();
  EXPECT_EQ(eval_argv({}), -1);
  EXPECT_EQ(eval_va("sh", "-c", "exit 3", nullptr), 3);  // the C-style trailing null
}

TEST_F(HelpersEval, OutputRedirectTruncatesOrAppends) {
  std::string out = path("out");
  std::vector<std::string> both = {"sh", "-c", "echo out; echo err >&2"};
  ASSERT_EQ(eval_argv(both, out.c_str()), 0);
  EXPECT_EQ(slurp(out), "out\nerr\n");
  ASSERT_EQ(eval_argv({"echo", "again"}, out.c_str()), 0);
  EXPECT_EQ(slurp(out), "again\n");
  ASSERT_EQ(eval_argv({"echo", "more"}, (">>" + out).c_str()), 0);
  EXPECT_EQ(slurp(out), "again\nmore\n");
  EXPECT_EQ(eval_argv({"true"}, path("missing/out").c_str()), -1);
  // A link planted at the output path is not followed.
  std::string victim = path("victim");
  ASSERT_EQ(buf_to_file(victim.c_str(), "keep"), 0);
  ASSERT_EQ(symlink(victim.c_str(), path("trap").c_str()), 0);
  EXPECT_EQ(eval_argv({"echo", "x"}, path("trap").c_str()), -1);
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_EQ(eval_va_silence("sh", "-c", "echo hidden"), 0);
}

// A child reading its input from us: what is fed arrives whole (more than
// a pipe holds), a child that stopped reading fails the feed without
// ending this process by SIGPIPE, and one that is not installed is 127.
TEST_F(HelpersEval, FedChildReadsWhatItIsFed) {
  std::string out = path("out"), text(300000, 'x');
  text += "end\n";
  {
    FedChild cat;
    ASSERT_TRUE(cat.start({"cat"}, out.c_str()));
    EXPECT_TRUE(cat.feed(text));
    EXPECT_EQ(cat.finish(), 0);
  }
  EXPECT_EQ(slurp(out), text);

  // More than any pipe is made to hold: the feed waits for the reader,
  // which has gone.
  FedChild quits;
  ASSERT_TRUE(quits.start({"sh", "-c", "exit 3"}, nullptr));
  EXPECT_FALSE(quits.feed(std::string(size_t(20) << 20, 'y')));
  EXPECT_EQ(quits.finish(), 3);

  FedChild missing;
  EXPECT_FALSE(missing.start({"no-such-program-on-path-xyz"}, nullptr));
  EXPECT_FALSE(missing.feed("x"));
  EXPECT_EQ(missing.finish(), 127);
}

TEST_F(HelpersEval, OutputReachesChildWhenCallerHasNoStdio) {
  // A hook may be started with its standard descriptors closed.
  std::string out = path("out");
  pid_t caller = fork();
  if (caller == 0) {
    close(0);
    close(1);
    close(2);
    const char *argv[] = {"sh", "-c", "echo out; echo err >&2", nullptr};
    pid_t bg = 0;
    int r = _evalpid(argv, out.c_str(), 0, nullptr);
    int r2 = _evalpid(argv, (">>" + out).c_str(), 0, &bg);
    int status = 0;
    waitpid(bg, &status, 0);
    _exit(r == 0 && r2 == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1);
  }
  EXPECT_EQ(reap(caller), 0);
  EXPECT_EQ(slurp(out), "out\nerr\nout\nerr\n");
}

TEST_F(HelpersEval, TimeoutKillsChildAndWhatItStarted) {
  std::string pidfile = path("grandchild");
  std::string line = "sleep 60 & echo $! > " + pidfile + "; wait";
  const char *argv[] = {"sh", "-c", line.c_str(), nullptr};
  EXPECT_EQ(_evalpid(argv, nullptr, 1, nullptr), 128 + SIGKILL);
  pid_t grandchild = std::atoi(slurp(pidfile).c_str());
  ASSERT_GT(grandchild, 0);
  // Killed with its group: gone, or a zombie waiting for its new parent.
  EXPECT_TRUE(eventually([&] {
    char s = state_of(grandchild);
    return s == '-' || s == 'Z';
  }));
  const char *quick[] = {"sh", "-c", "exit 4", nullptr};
  EXPECT_EQ(_evalpid(quick, nullptr, 5, nullptr), 4);  // a limit that is not reached
}

TEST_F(HelpersEval, BackgroundChildGetsDevNullInputAndCleanState) {
  std::string out = path("status");
  // Blocked and ignored signals and an inherited descriptor must not reach it.
  int leaked = open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(leaked, 3);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  struct sigaction ign {}, old_usr1 {};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGUSR1, &ign, &old_usr1);

  std::string script = "cat; grep -E '^Sig(Blk|Ign)' /proc/self/status; [ -e /proc/$$/fd/" +
                       std::to_string(leaked) + " ] && echo leaked; exit 0";
  const char *argv[] = {"sh", "-c", script.c_str(), nullptr};
  pid_t pid = 0;
  int r = _evalpid(argv, out.c_str(), 0, &pid);

  sigaction(SIGUSR1, &old_usr1, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(leaked);
  ASSERT_EQ(r, 0);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(reap(pid), 0);  // cat ended at once: its input is /dev/null
  EXPECT_EQ(slurp(out), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST_F(HelpersEval, ShellLines) {
  EXPECT_EQ(sysprintf("exit %d", 5), 5);
  EXPECT_EQ(orvane_system("test 1 = 1"), 0);
  std::string done = path("done");
  EXPECT_EQ(sysprintf("echo bg > %s &", done.c_str()), 0);
  EXPECT_TRUE(eventually([&] { return slurp(done) == "bg\n"; }));
}

TEST_F(HelpersEval, LoggedCommandLineHidesSecrets) {
  const char *argv[] = {"udhcpc", "-i", "eth0", "-x", "0x5a:s3cr3t", "two words", "a\nb", nullptr};
  EXPECT_EQ(format_command_line(argv, {4}),
            "udhcpc -i eth0 -x **** 'two words' 'a?b'");
  EXPECT_EQ(format_command_line(argv), "udhcpc -i eth0 -x 0x5a:s3cr3t 'two words' 'a?b'");
  const char *quoted[] = {"sh", "-c", "it's", "", nullptr};
  EXPECT_EQ(format_command_line(quoted), "sh -c 'it'\\''s' ''");
  EXPECT_EQ(log_eval_va_hiding({2}, "sh", "-c", "exit 0"), 0);
}

// ---------------------------------------------------------------------------

const char running[] = "1234 (sleep) S 1 1234 1234 0 -1 4194304";

TEST(HelpersProcName, MatchingFromProcEntries) {
  using namespace std::string_literals;
  struct Case {
    const char *name;
    std::string stat, cmdline;
    bool match;
  } cases[] = {
      {"sleep", running, "sleep\0"s "30\0"s, true},
      {"dnsmasq", "7 (dnsmasq) S 1", "/usr/sbin/dnsmasq\0--conf-file=/tmp/d.conf\0"s, true},
      // 20 characters: the kernel's comm keeps only 15
      {"abcdefghijklmnopqrst", "9 (abcdefghijklmno) S 1", "./abcdefghijklmnopqrst\0"s, true},
      {"abcdefghijklmno", "9 (abcdefghijklmno) S 1", "./abcdefghijklmnopqrst\0"s, false},
      {"abcdefghijklmn", "9 (abcdefghijklmno) S 1", "./abcdefghijklmnopqrst\0"s, false},
      // a link of another name is another program
      {"openvpn", "5 (openvpnserver) S 1", "/tmp/openvpnserver\0--config\0x\0"s, false},
      {"openvpnserver", "5 (openvpnserver) S 1", "/tmp/openvpnserver\0--config\0x\0"s, true},
      {"openvpn", "6 (openvpn) S 1", "openvpn\0--config\0y\0"s, true},
      {"sleep", "1234 (sleep) Z 1", "", false},  // zombie
      {"sleep", "1234 (sleep) X 1", "", false},
      {"sleep", "1234 (sleep) Z 1", "sleep\0"s, false},
      {"sleep", "1234 (a) Z (b) S 1", "sleep\0"s, true},  // ')' inside the command name
      {"sleep", "1234 (a) S (b) Z 1", "sleep\0"s, false},
      {"kthreadd", "2 (kthreadd) S 0", "", false},  // kernel threads have no argv
      {"udhcpc", "5 (udhcpc) S 1", "udhcpc\0-i\0eth0\0"s, true},  // a busybox applet
      {"udhcpc", "5 (busybox) S 1", "busybox\0udhcpc\0-i\0"s, true},
      {"busybox", "5 (udhcpc) S 1", "udhcpc\0-i\0eth0\0"s, false},
      {"myscript", "5 (sh) S 1", "sh\0/jffs/bin/myscript\0arg\0"s, true},
      {"myscript", "5 (myscript) S 1", "/bin/sh\0/jffs/bin/myscript\0"s, true},  // #! line
      {"myscript", "5 (bash) S 1", "/bin/bash\0-x\0/jffs/bin/myscript\0"s, true},
      {"myscript", "5 (busybox) S 1", "busybox\0sh\0/jffs/myscript\0"s, true},
      {"myscript", "5 (python3) S 1", "python3\0-u\0myscript\0"s, true},
      {"myscript", "5 (sh) S 1", "sh\0-c\0myscript\0"s, false},  // a command line
      {"arg", "5 (sh) S 1", "sh\0/jffs/bin/myscript\0arg\0"s, false},
      {"myscript", "5 (cat) S 1", "cat\0myscript\0"s, false},  // not an interpreter
      {"sh", "5 (sh) S 1", "-sh\0"s, true},  // login shell
      {"sshd", "5 (sshd) S 1", "sshd: root@pts/0\0"s, true},  // rewrote its argv
      {"sleep", "5 (sleep) S 1", "longname\0"s "30\0"s, false},  // exec -a longname sleep
      {"pts/0", "5 (sshd) S 1", "sshd: root@pts/0\0"s, false},
      {"", running, "sleep\0"s, false},
      {"slee", running, "sleep\0"s, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(process_matches(c.name, c.stat, c.cmdline), c.match) << c.name << " / " << c.stat;
  }
}

// Finding and signalling by name: only inside the sandbox.
class HelpersProcSandbox : public TempDirTest {
 protected:
  void SetUp() override {
    REQUIRE_SANDBOX();
    TempDirTest::SetUp();
  }
  // A link named name to program: the process runs program with argv[0] the
  // link's path, so its program name is name while its exe is program.
  std::string named_program(const std::string &name, const char *program) const {
    std::string link = path(name);
    EXPECT_EQ(symlink(program, link.c_str()), 0);
    return link;
  }
};

TEST_F(HelpersProcSandbox, FindsAndSignalsOnlyItsOwnChildren) {
  std::string name_a = unique("a-sleeper");  // over 15 characters
  std::string name_b = unique("b-sleeper");
  std::string a = named_program(name_a, "/bin/sleep");
  std::string b = named_program(name_b, "/bin/sleep");
  pid_t a1 = 0, a2 = 0, b1 = 0;
  ASSERT_EQ(eval_argv({a, "30"}, nullptr, 0, &a1), 0);
  ASSERT_EQ(eval_argv({a, "30"}, nullptr, 0, &a2), 0);
  ASSERT_EQ(eval_argv({b, "30"}, nullptr, 0, &b1), 0);
  // Until it has called exec a child still runs under this program's name.
  ASSERT_TRUE(eventually([&] { return pids_of(name_a.c_str()).size() == 2; }));
  ASSERT_TRUE(eventually([&] { return pidof(name_b.c_str()) == b1; }));
  EXPECT_EQ(pids_of(name_a.c_str()), (std::vector<pid_t>{std::min(a1, a2), std::max(a1, a2)}));
  EXPECT_EQ(pidof(name_a.c_str()), std::min(a1, a2));
  // Run through a link of another name, they are not "sleep"s.
  std::vector<pid_t> sleeps = pids_of("sleep");
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), a1), 0);

  EXPECT_EQ(killall(name_a.c_str(), SIGTERM), 0);
  EXPECT_EQ(reap(a1), 128 + SIGTERM);
  EXPECT_EQ(reap(a2), 128 + SIGTERM);
  EXPECT_EQ(pidof(name_b.c_str()), b1);  // the other name is untouched
  EXPECT_NE(state_of(b1), 'Z');
  EXPECT_EQ(pidof(name_a.c_str()), -1);
  EXPECT_EQ(killall(name_a.c_str(), SIGTERM), -1);

  EXPECT_EQ(killall(name_b.c_str(), SIGKILL), 0);
  EXPECT_EQ(reap(b1), 128 + SIGKILL);
}

// Whether a daemon runs: its pid file answers when it names the daemon; a
// missing, stale or garbled one leaves the answer to the walk through /proc.
TEST_F(HelpersProcSandbox, RunningByPidFileOrWalk) {
  std::string name = unique("pidfile-sleeper"), other = unique("pidfile-other");
  std::string pid_file = "/var/run/" + name + ".pid";
  ASSERT_EQ(mkdir("/var/run", 0755) == 0 || errno == EEXIST, true);
  EXPECT_FALSE(process_running(name.c_str()));
  pid_t daemon = 0, stranger = 0;
  ASSERT_EQ(eval_argv({named_program(other, "/bin/sleep"), "30"}, nullptr, 0, &stranger), 0);
  ASSERT_TRUE(eventually([&] { return pidof(other.c_str()) == stranger; }));
  ASSERT_EQ(buf_to_file(pid_file.c_str(), (std::to_string(stranger) + "\n").c_str()), 0);
  EXPECT_FALSE(process_running(name.c_str()));  // the file names another program
  ASSERT_EQ(eval_argv({named_program(name, "/bin/sleep"), "30"}, nullptr, 0, &daemon), 0);
  ASSERT_TRUE(eventually([&] { return pidof(name.c_str()) == daemon; }));
  EXPECT_TRUE(process_running(name.c_str()));  // stale file: the walk finds it
  for (const std::string &text : {std::to_string(daemon) + "\n", std::string("garbage"), std::string()}) {
    ASSERT_EQ(buf_to_file(pid_file.c_str(), text.c_str()), 0);
    EXPECT_TRUE(process_running(name.c_str())) << text;
  }
  ASSERT_EQ(buf_to_file(pid_file.c_str(), (std::to_string(daemon) + "\n").c_str()), 0);
  EXPECT_EQ(killall(name.c_str(), SIGKILL), 0);
  EXPECT_EQ(reap(daemon), 128 + SIGKILL);
  EXPECT_FALSE(process_running(name.c_str()));  // the file names a process that is gone
  EXPECT_EQ(killall(other.c_str(), SIGKILL), 0);
  EXPECT_EQ(reap(stranger), 128 + SIGKILL);
  unlink(pid_file.c_str());
}

TEST_F(HelpersProcSandbox, ZombieDoesNotCount) {
  std::string name = unique("zombie");
  std::string program = named_program(name, "/bin/true");
  pid_t pid = 0;
  ASSERT_EQ(eval_argv({program}, nullptr, 0, &pid), 0);
  ASSERT_TRUE(eventually([&] { return state_of(pid) == 'Z'; }));  // exited, not reaped
  EXPECT_EQ(pidof(name.c_str()), -1);
  EXPECT_EQ(killall(name.c_str(), SIGTERM), -1);
  EXPECT_EQ(reap(pid), 0);
}

TEST_F(HelpersProcSandbox, ScriptRunByShellMatchesScriptName) {
  std::string name = unique("script");
  std::string sleeper = named_program(unique("script-sleep"), "/bin/sleep");
  std::string script = path(name);
  ASSERT_EQ(buf_to_file(script.c_str(), (sleeper + " 30\n").c_str()), 0);
  pid_t pid = 0;
  ASSERT_EQ(eval_argv({"sh", script}, nullptr, 0, &pid), 0);
  EXPECT_TRUE(eventually([&] { return pidof(name.c_str()) == pid; }));
  EXPECT_TRUE(eventually([&] { return pidof(unique("script-sleep").c_str()) > 0; }));
  EXPECT_EQ(killall(name.c_str(), SIGKILL), 0);
  EXPECT_EQ(reap(pid), 128 + SIGKILL);
  EXPECT_EQ(killall(unique("script-sleep").c_str(), SIGKILL), 0);  // its orphaned child
}

TEST(HelpersProcName, NeverItself) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  std::string me = shutils_detail::base_name(exe);
  for (pid_t p : pids_of(me.c_str())) EXPECT_NE(p, getpid());
  EXPECT_EQ(pidof(nullptr), -1);
  EXPECT_EQ(pidof(""), -1);
}

}  // namespace
