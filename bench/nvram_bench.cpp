// Measurements for bench/nvram_get.sh, run inside the sandbox against the
// default store:
//   nvram_bench seed N          sets N keys "bench_key_<i>" (values of 24 bytes)
//   nvram_bench spawn N PROG..  mean µs of N runs of PROG (output discarded)
//   nvram_bench lookup N        mean ns of one nvram_safe_get over the keys
//   nvram_bench load FILE       sets every "key=value" line of FILE (values
//                               of any length, which a command line cannot
//                               carry), then commits
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/platform/store/nvram.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double micros_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

int seed(int n) {
  for (int i = 0; i < n; i++) {
    std::string key = "bench_key_" + std::to_string(i);
    char value[32];
    std::snprintf(value, sizeof value, "value-%018d", i);
    if (nvram_set(key.c_str(), value) != 0) return 1;
  }
  std::printf("%zu keys, %zu bytes\n", nvram_count(), nvram_size());
  return 0;
}

int spawn(int n, char **argv) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  auto t0 = Clock::now();
  for (int i = 0; i < n; i++) {
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ) != 0) return 1;
    int status;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  std::printf("%.2f\n", micros_since(t0) / n);
  return 0;
}

int lookup(int n) {
  size_t keys = nvram_count();
  if (keys == 0) return 1;
  std::vector<std::string> names;
  for (size_t i = 0; i < keys; i++) names.push_back("bench_key_" + std::to_string(i));
  size_t sum = 0;
  for (auto &k : names) sum += std::strlen(nvram_safe_get(k.c_str()));  // warm up
  auto t0 = Clock::now();
  for (int i = 0; i < n; i++) sum += nvram_safe_get(names[static_cast<size_t>(i) % keys].c_str())[0];
  double ns = micros_since(t0) * 1000.0 / n;
  std::printf("%.1f\n", ns);
  return sum ? 0 : 1;
}

int load(const char *path) {
  FILE *f = std::fopen(path, "r");
  if (!f) return 1;
  std::string line;
  int rc = 0;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    size_t eq = line.find('=');
    if (eq != std::string::npos && nvram_set(line.substr(0, eq).c_str(), line.c_str() + eq + 1) != 0)
      rc = 1;
    line.clear();
  }
  std::fclose(f);
  return rc || nvram_commit() != 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 3 && std::strcmp(argv[1], "seed") == 0) return seed(std::atoi(argv[2]));
  if (argc >= 4 && std::strcmp(argv[1], "spawn") == 0) return spawn(std::atoi(argv[2]), argv + 3);
  if (argc >= 3 && std::strcmp(argv[1], "lookup") == 0) return lookup(std::atoi(argv[2]));
  if (argc >= 3 && std::strcmp(argv[1], "load") == 0) return load(argv[2]);
  std::fputs("usage: nvram_bench seed N | spawn N PROG ARGS... | lookup N | load FILE\n", stderr);
  return 2;
}
