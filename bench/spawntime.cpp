// Times whole processes, started as a shell would start them (posix_spawnp,
// output to /dev/null, each waited for):
//
//   spawntime [-p PREP] ROUNDS RUNS PROG [ARGS...] [-- BASE [ARGS...]]
//
// ROUNDS rounds of RUNS starts each.  Alone, prints the median over the
// rounds of the mean time of one start, in microseconds.  With a baseline
// after "--", each round times PROG and BASE in turn (the order flips every
// round, so that a drift of the machine's speed hits both alike) and prints
// three figures: PROG's median µs, BASE's median µs and the median of the
// rounds' ratios PROG/BASE.
//
// "%n" in an argument is replaced by the number of the run (a value that
// changes with every run).  PREP, one command in words separated by blanks
// (with "%n" too), runs before every start of PROG and is not timed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Command {
  std::vector<std::string> words;
};

posix_spawn_file_actions_t quiet;

// Runs the command once with %n replaced by n; false when it cannot start.
bool run(const Command &c, long n) {
  std::vector<std::string> words;
  std::vector<char *> argv;
  for (const std::string &w : c.words) {
    std::string s = w;
    for (size_t at; (at = s.find("%n")) != std::string::npos;) s.replace(at, 2, std::to_string(n));
    words.push_back(s);
  }
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    return false;
  }
  int status;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return true;
}

// Mean µs of one start over runs starts; prep (when given) runs untimed
// before each.
double round_of(const Command &c, const Command *prep, int runs, long &counter) {
  double total = 0;
  for (int i = 0; i < runs; ++i, ++counter) {
    if (prep && !run(*prep, counter)) std::exit(2);
    auto t0 = Clock::now();
    if (!run(c, counter)) std::exit(2);
    total += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
  }
  return total / runs;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Command split(const char *text) {
  Command c;
  std::string word;
  for (const char *p = text;; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!word.empty()) c.words.push_back(word);
      word.clear();
      if (!*p) break;
    } else {
      word += *p;
    }
  }
  return c;
}

int usage() {
  std::fprintf(stderr, "usage: spawntime [-p PREP] ROUNDS RUNS PROG [ARGS...] [-- BASE [ARGS...]]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  int i = 1;
  Command prep;
  bool have_prep = false;
  if (i + 1 < argc && std::strcmp(argv[i], "-p") == 0) {
    prep = split(argv[i + 1]);
    have_prep = !prep.words.empty();
    i += 2;
  }
  if (argc - i < 3) return usage();
  int rounds = std::atoi(argv[i]), runs = std::atoi(argv[i + 1]);
  if (rounds < 1 || runs < 1) return usage();
  Command prog, base;
  Command *into = &prog;
  for (i += 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0 && into == &prog) {
      into = &base;
      continue;
    }
    into->words.push_back(argv[i]);
  }
  if (prog.words.empty() || (into == &base && base.words.empty())) return usage();
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);

  long counter = 0;
  const Command *p = have_prep ? &prep : nullptr;
  std::vector<double> a, b, ratios;
  for (int r = 0; r < rounds; ++r) {
    if (base.words.empty()) {
      a.push_back(round_of(prog, p, runs, counter));
      continue;
    }
    double ta, tb;
    if (r % 2 == 0) {
      ta = round_of(prog, p, runs, counter);
      tb = round_of(base, nullptr, runs, counter);
    } else {
      tb = round_of(base, nullptr, runs, counter);
      ta = round_of(prog, p, runs, counter);
    }
    a.push_back(ta);
    b.push_back(tb);
    ratios.push_back(ta / tb);
  }
  if (base.words.empty())
    std::printf("%.1f\n", median(a));
  else
    std::printf("%.1f %.1f %.3f\n", median(a), median(b), median(ratios));
  return 0;
}
