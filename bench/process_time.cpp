// process_time: runs a command once, its standard output and error to /dev/null, and prints
// the processor time the whole process used (user and system, of every thread, as the
// kernel accounts it to the process when it is reaped) and its wall time, in microseconds:
//
//   process_time COMMAND [ARGUMENT...]   ->   "USER SYSTEM WALL"
//
// Exits with 1, printing nothing on standard output, when the command cannot be started or
// does not exit with 0. bench/processor_time runs it.

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

long long Microseconds(const timeval& time) {
    return static_cast<long long>(time.tv_sec) * 1'000'000 + time.tv_usec;
}

long long Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: process_time COMMAND [ARGUMENT...]\n");
        return 1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const long long start = Now();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[1], &actions, nullptr, argv + 1, environ) != 0) {
        std::fprintf(stderr, "process_time: cannot start %s\n", argv[1]);
        return 1;
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("process_time: wait4");
        return 1;
    }
    const long long wall = Now() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "process_time: %s did not exit with 0\n", argv[1]);
        return 1;
    }
    std::printf("%lld %lld %lld\n", Microseconds(usage.ru_utime), Microseconds(usage.ru_stime),
                wall);
    return 0;
}
