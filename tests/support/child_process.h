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

}  // namespace brelloq::testing
