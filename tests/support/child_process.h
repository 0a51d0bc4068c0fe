#pragma once

// A program run by a test as a process of its own, its standard output read through a pipe.

#include <string>
#include <sys/types.h>
#include <vector>

namespace brelloq::testing {

struct ChildProcess {
    pid_t pid = -1;
    int output = -1;  // the read end of the child's standard output
};

// Starts arguments[0] with the given arguments and this process's environment.
ChildProcess StartProcess(const std::vector<std::string>& arguments);

// Closes the output and waits for the child; its exit code, or -1 when a signal ended it.
int WaitForExit(ChildProcess& child);

struct ProcessRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs arguments[0] to its end, its standard output and error read apart.
ProcessRun RunProcess(const std::vector<std::string>& arguments);

}  // namespace brelloq::testing
