#pragma once

// A program run by a test as a process of its own, its standard output read through a pipe.
// child_process_posix.cpp; on Windows child_process_win.cpp has RunProcess only.

#include <string>
#include <sys/types.h>
#include <vector>

namespace brelloq::testing {

#ifndef _WIN32
struct ChildProcess {
    pid_t pid = -1;
    int output = -1;  // the read end of the child's standard output
};

// Starts arguments[0] with the given arguments and this process's environment.
ChildProcess StartProcess(const std::vector<std::string>& arguments);

// Closes the output and waits for the child; its exit code, or -1 when a signal ended it.
int WaitForExit(ChildProcess& child);
#endif

struct ProcessRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs arguments[0] (UTF-8) to its end, its standard output and error read apart; exit
// code -1 when it could not start or a signal ended it.
ProcessRun RunProcess(const std::vector<std::string>& arguments);

}  // namespace brelloq::testing
