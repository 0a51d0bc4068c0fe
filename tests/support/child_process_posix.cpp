/*
 * Runs test programs as child processes under the kProcessLimit deadline. RunProcess spawns with
 * standard output and error on separate pipes, drains both with poll until each reaches end of
 * file, then reaps the child. StartProcess hands the output's read end to the caller, who then
 * calls WaitForExit to close it and reap. When the deadline passes, the child gets SIGKILL and a
 * note goes to stderr.
 */
#include "support/child_process.h"

#include <chrono>
#include <cstdio>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/limits.h"

extern char** environ;

namespace brelloq::testing {
namespace {

using Deadline = std::chrono::steady_clock::time_point;

// Clamps to zero once the deadline has passed, so poll returns at once rather than getting a
// negative timeout, which would wait without end.
int MillisecondsLeft(Deadline deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string KillForTime(pid_t pid, const std::string& program) {
    kill(pid, SIGKILL);
    const std::string message = "test: " + program + " did not end within " +
                                std::to_string(kProcessLimit.count()) + " s; killed\n";
    std::fputs(message.c_str(), stderr);
    return message;
}

}  // namespace

ChildProcess StartProcess(const std::vector<std::string>& arguments) {
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (auto& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    int ends[2];
    if (pipe(ends) != 0) {
        return {};
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&files, ends[0]);
    ChildProcess child;
    if (posix_spawn(&child.pid, argv[0], &files, nullptr, argv.data(), environ) != 0) {
        child.pid = -1;
    }
    posix_spawn_file_actions_destroy(&files);
    close(ends[1]);
    child.output = ends[0];
    return child;
}

ProcessRun RunProcess(const std::vector<std::string>& arguments) {
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (auto& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int out[2];
    int err[2];
    ProcessRun run;
    if (pipe(out) != 0) {
        return run;
    }
    // If the second pipe fails, the first pipe's ends are closed before returning with exit code
    // -1.
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&files, out[0]);
    posix_spawn_file_actions_addclose(&files, err[0]);
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&files);
    close(out[1]);
    close(err[1]);
    // Both pipes are read together, so a child that fills one pipe while the other is being read
    // is never left blocked.
    pollfd ends[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    char buffer[4096];
    const Deadline deadline = std::chrono::steady_clock::now() + kProcessLimit;
    for (int open = 2; started && open > 0;) {
        const int ready = poll(ends, 2, MillisecondsLeft(deadline));
        if (ready == 0) {
            run.err += KillForTime(pid, arguments[0]);
            break;
        }
        if (ready < 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (ends[i].fd >= 0 && ends[i].revents != 0) {
                const ssize_t n = read(ends[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    into[i]->append(buffer, static_cast<std::size_t>(n));
                } else {
                    // A negative fd makes poll ignore the entry; end of file or a read error
                    // closes out that stream.
                    ends[i].fd = -1;
                    --open;
                }
            }
        }
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    // A killed child is still reaped here, but WIFEXITED is false for it, so exitCode stays -1.
    if (started && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    return run;
}

int WaitForExit(ChildProcess& child) {
    if (child.output >= 0) {
        close(child.output);
        child.output = -1;
    }
    if (child.pid < 0) {
        return -1;
    }
    const Deadline deadline = std::chrono::steady_clock::now() + kProcessLimit;
    int status = 0;
    pid_t ended = 0;
    // WNOHANG lets the deadline be checked every 5 ms; a waitpid error also ends the loop and
    // yields -1.
    while ((ended = waitpid(child.pid, &status, WNOHANG)) == 0) {
        if (MillisecondsLeft(deadline) == 0) {
            KillForTime(child.pid, "a child process");
            // Reaps the killed child so it does not remain a zombie.
            ended = waitpid(child.pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ended == child.pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace brelloq::testing
