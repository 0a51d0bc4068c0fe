/*
 * Starts a program with posix_spawn, its standard output sent into a pipe the caller reads, and
 * later closes that pipe and reaps the child for its exit code.
 */
#include "support/child_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brelloq::testing {

ChildProcess StartProcess(const std::vector<std::string>& arguments) {
    // posix_spawn needs mutable char pointers, so the arguments are copied, and argv ends in the
    // null pointer it requires.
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
    // The parent closes its write end so the reader sees end of file once the child ends.
    close(ends[1]);
    child.output = ends[0];
    return child;
}

int WaitForExit(ChildProcess& child) {
    if (child.output >= 0) {
        close(child.output);
        child.output = -1;
    }
    int status = 0;
    if (child.pid < 0 || waitpid(child.pid, &status, 0) < 0) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace brelloq::testing
