// spawntime ROUNDS RUNS PROG [ARGS...]: starts PROG RUNS times in a row
// (output to /dev/null, each waited for), ROUNDS times over, and prints the
// median over the rounds of the mean time of one start, in microseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

static double one_round(int runs, char **argv, posix_spawn_file_actions_t *fa) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
        pid_t pid;
        if (posix_spawnp(&pid, argv[0], fa, nullptr, argv, environ) != 0) {
            std::perror(argv[0]);
            std::exit(2);
        }
        int status;
        while (waitpid(pid, &status, 0) < 0) {
        }
    }
    std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    return took.count() / runs;
}

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: spawntime ROUNDS RUNS PROG [ARGS...]\n");
        return 2;
    }
    int rounds = std::atoi(argv[1]), runs = std::atoi(argv[2]);
    if (rounds < 1 || runs < 1) return 2;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<double> means;
    for (int r = 0; r < rounds; ++r) means.push_back(one_round(runs, argv + 3, &fa));
    std::sort(means.begin(), means.end());
    std::printf("%.1f\n", means[means.size() / 2]);
    return 0;
}
