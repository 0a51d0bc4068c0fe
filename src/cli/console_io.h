#pragma once

// The process's standard streams and command line, as brelloq-cli's main needs them. One
// implementation per platform (console_io_posix.cpp, console_io_win.cpp).

#include <string>
#include <vector>

namespace brelloq::cli {

// Makes standard output and error carry the program's UTF-8 bytes exactly. On Windows the
// streams go to binary mode (no carriage return before each line feed, in a pipe as in a
// file), and a console shows UTF-8 and understands terminal escapes until the program
// ends. Call once, first thing in main; nothing to do elsewhere.
void PrepareStandardStreams();

// The arguments in UTF-8, the program's name first. On Windows they come from the wide
// command line (the C runtime's narrow ones are in the ANSI code page and lose what it
// cannot hold); elsewhere they are argv as it is.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Whether standard output is a terminal able to show the live progress lines: on Windows,
// a console that PrepareStandardStreams switched to terminal escapes.
bool OutputIsTerminal();

}  // namespace brelloq::cli
