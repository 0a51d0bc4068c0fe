/*
 * POSIX needs no stream preparation, passes argv through unchanged, and asks isatty about standard
 * output.
 */
#include "cli/console_io.h"

#include <unistd.h>

namespace brelloq::cli {

void PrepareStandardStreams() {}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool OutputIsTerminal() {
    return isatty(STDOUT_FILENO) != 0;
}

}  // namespace brelloq::cli
