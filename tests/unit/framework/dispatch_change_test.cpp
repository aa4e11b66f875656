// Change detection and the verbs of the dispatcher, through the real
// dispatcher over rows of the test's own whose operations note every call.
// Each dispatch runs in a child process, as each call of the program does
// (the force flag is per process); the recorded key states live in a store of
// the test's own.  The watched daemon is a child of the test under a name of
// its own, found by name: inside the sandbox only
// (tests/system/dispatch_change.sh runs these there).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/dispatcher.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/service_table.h"
#include "tests/unit/support/helpers_sandbox.h"
#include "tests/unit/support/temp_store.h"

namespace {

std::string call_log;     // where the rows' operations note their calls
std::string daemon_name;  // the process name of row "watched"

void note(const char *call) { std::ofstream(call_log, std::ios::app) << call << "\n"; }

const char *watched_deps() { return "chg_a chg_b"; }
const char *watched_proc() { return daemon_name.c_str(); }
void watched_start() { note("watched start"); }
void watched_stop() { nvram_delstates(watched_deps()), note("watched stop"); }

// Keys, no daemon.
const char *keys_deps() { return "chg_c"; }
void keys_start() { note("keys start"); }
void keys_stop() { nvram_delstates(keys_deps()), note("keys stop"); }

// Keys and a daemon, and a stop that keeps the record (as notifier's does).
const char *keeping_deps() { return "chg_d"; }
void keeping_start() { note("keeping start"); }
void keeping_stop() { note("keeping stop"); }

// A start that writes one of its own keys (a generated host key, say).
const char *writer_deps() { return "chg_e"; }
void writer_start() { nvram_set("chg_e", "generated"), note("writer start"); }

void plain_start() { note("plain start"); }
void plain_stop() { note("plain stop"); }
void native_restart() { note("native restart"); }
int entry_main(int argc, char **argv) {
  std::string line = "entry main " + std::to_string(argc);
  for (int i = 0; i < argc; i++) line += std::string(" [") + argv[i] + "]";
  note(line.c_str());
  return argv[argc] == nullptr ? 7 : 99;
}

const ServiceEntry rows[] = {
    {"watched", watched_start, watched_deps, watched_proc, watched_stop, nullptr, nullptr},
    {"keys", keys_start, keys_deps, nullptr, keys_stop, nullptr, nullptr},
    {"keeping", keeping_start, keeping_deps, watched_proc, keeping_stop, nullptr, nullptr},
    {"writer", writer_start, writer_deps, nullptr, plain_stop, nullptr, nullptr},
    {"plain", plain_start, nullptr, nullptr, plain_stop, nullptr, nullptr},
    {"native", plain_start, nullptr, nullptr, plain_stop, nullptr, native_restart},
    {"stoponly", nullptr, nullptr, nullptr, plain_stop, nullptr, nullptr},
    {"entry", nullptr, nullptr, nullptr, nullptr, entry_main, nullptr},
};

class DispatchChange : public TempStoreTest {
 protected:
  void SetUp() override {
    REQUIRE_SANDBOX();
    TempStoreTest::SetUp();
    call_log = root_ + "/calls";
    daemon_name = "chg-daemon-" + std::to_string(getpid());
  }
  void TearDown() override {
    stop_daemon();
    TempStoreTest::TearDown();
  }

  // `service ARGS...` in a child process: its status, and the calls noted.
  struct Result {
    int status;
    std::string calls;
  };
  static Result dispatch(std::vector<std::string> args) {
    args.insert(args.begin(), "service");
    std::remove(call_log.c_str());
    pid_t pid = fork();
    if (pid == 0) {
      std::vector<char *> argv;
      for (std::string &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      std::fflush(nullptr);
      _exit(dispatch_command(rows, std::size(rows), int(args.size()), argv.data()) & 0xff);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(call_log);
    std::stringstream text;
    text << in.rdbuf();
    std::string calls = text.str();
    if (!calls.empty() && calls.back() == '\n') calls.pop_back();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, calls};
  }

  void start_daemon() {
    daemon_ = fork();
    if (daemon_ == 0) {
      execl("/bin/sleep", daemon_name.c_str(), "600", static_cast<char *>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && pidof(daemon_name.c_str()) != daemon_; i++) usleep(10000);
    ASSERT_EQ(pidof(daemon_name.c_str()), daemon_) << "the daemon did not come up";
  }
  void stop_daemon() {
    if (daemon_ <= 0) return;
    kill(daemon_, SIGKILL);
    waitpid(daemon_, nullptr, 0);
    daemon_ = -1;
  }

  // One step of a run: what is done first, the call, what the rows noted.
  struct Step {
    const char *name;
    std::function<void()> before;
    std::vector<std::string> args;
    const char *calls;
  };
  void run(const std::vector<Step> &steps) {
    for (const Step &s : steps) {
      if (s.before) s.before();
      if (HasFatalFailure()) return;
      Result r = dispatch(s.args);
      EXPECT_EQ(r.calls, s.calls) << s.name;
      EXPECT_EQ(r.status, 0) << s.name;
    }
  }

  pid_t daemon_ = -1;
};

std::function<void()> set(const char *key, const char *value) {
  return [=] { value ? nvram_set(key, value) : nvram_unset(key); };
}

TEST_F(DispatchChange, KeysDaemonAndForce) {
  start_daemon();
  run({
      {"first start runs", nullptr, {"watched", "start"}, "watched start"},
      {"unchanged, daemon running: nothing", nullptr, {"watched", "start"}, ""},
      {"a listed key changed: runs", set("chg_b", "1"), {"watched", "start"}, "watched start"},
      {"then current again", nullptr, {"watched", "start"}, ""},
      {"set to the same value: nothing", set("chg_b", "1"), {"watched", "start"}, ""},
      {"unsetting an unset key: nothing", set("chg_a", nullptr), {"watched", "start"}, ""},
      {"an unlisted key changed: nothing", set("wan_proto", "dhcp"), {"watched", "start"}, ""},
      {"-f as third argument runs", nullptr, {"watched", "start", "-f"}, "watched start"},
      {"-f elsewhere is an argument", nullptr, {"watched", "start", "x", "-f"}, ""},
      {"only exactly -f forces", nullptr, {"watched", "start", "-F"}, ""},
      {"stop", nullptr, {"watched", "stop"}, "watched stop"},
      {"after stop the next start runs", nullptr, {"watched", "start"}, "watched start"},
      {"and then it is current", nullptr, {"watched", "start"}, ""},
      {"daemon gone: runs", [this] { stop_daemon(); }, {"watched", "start"}, "watched start"},
      {"daemon still gone: runs again", nullptr, {"watched", "start"}, "watched start"},
      {"daemon back, keys unchanged: nothing", [this] { start_daemon(); }, {"watched", "start"}, ""},
      {"restart runs stop then start regardless", nullptr, {"watched", "restart"},
       "watched stop\nwatched start"},
      {"the restart's stop forgot the record", nullptr, {"watched", "start"}, "watched start"},
      {"another row's key leaves this one alone", set("chg_c", "1"), {"watched", "start"}, ""},
  });
}

TEST_F(DispatchChange, KeysWithoutDaemon) {
  run({
      {"first start runs", nullptr, {"keys", "start"}, "keys start"},
      {"unchanged: nothing", nullptr, {"keys", "start"}, ""},
      {"key changed: runs", set("chg_c", "1"), {"keys", "start"}, "keys start"},
      {"forced: runs", nullptr, {"keys", "start", "-f"}, "keys start"},
      {"not forced: nothing", nullptr, {"keys", "start"}, ""},
      {"after stop: runs", [] { dispatch({"keys", "stop"}); }, {"keys", "start"}, "keys start"},
      // The values are recorded as the start left them.
      {"a start that writes its own key", nullptr, {"writer", "start"}, "writer start"},
      {"... does not count that as a change", nullptr, {"writer", "start"}, ""},
  });
}

// A restart records nothing: a change made before it is still pending after
// it, for a row whose stop keeps the record.
TEST_F(DispatchChange, RestartRecordsNothing) {
  start_daemon();
  run({
      {"first start", nullptr, {"keeping", "start"}, "keeping start"},
      {"current", nullptr, {"keeping", "start"}, ""},
      {"restart after a change", set("chg_d", "1"), {"keeping", "restart"},
       "keeping stop\nkeeping start"},
      {"the change is still pending", nullptr, {"keeping", "start"}, "keeping start"},
      {"and recorded by that start", nullptr, {"keeping", "start"}, ""},
  });
}

TEST_F(DispatchChange, VerbsOfRowsWithoutKeys) {
  run({
      {"no key list: every start runs", nullptr, {"plain", "start"}, "plain start"},
      {"... again", nullptr, {"plain", "start"}, "plain start"},
      {"emulated restart", nullptr, {"plain", "restart"}, "plain stop\nplain start"},
      {"native restart only", nullptr, {"native", "restart"}, "native restart"},
      {"stop", nullptr, {"stoponly", "stop"}, "plain stop"},
  });
  const struct {
    std::vector<std::string> args;
    int status;
    const char *calls;
  } cases[] = {
      {{"stoponly", "start"}, 255, ""},
      {{"stoponly", "restart"}, 255, ""},
      {{"plain", "main"}, 255, ""},
      {{"plain", "reload"}, 255, ""},
      {{"nosuch", "start"}, 255, ""},
      {{"entry", "main"}, 7, "entry main 1 [entry]"},
      {{"entry", "main", "-f", "a b"}, 7, "entry main 3 [entry] [-f] [a b]"},
      {{"entry", "start"}, 255, ""},
  };
  for (const auto &c : cases) {
    Result r = dispatch(c.args);
    std::string what = c.args[0] + " " + c.args[1];
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.calls, c.calls) << what;
  }
}

}  // namespace
