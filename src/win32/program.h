#pragma once

// The program on Win32: the window and the Win32 platform services around the
// toolkit-free shell, and the thread that runs them (the process's first).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace brelloq::win32 {

class MainWindow;

// The shell's options (the service, the recording the player gets once the greeting is
// closed, the forum a click on the status label opens) and the window's own.
struct ProgramOptions : ShellOptions {
    Text homepageAddress;  // the address box's first text
    // For tests: addresses the status label would open are appended to this file instead.
    std::filesystem::path browserLog;
};

// The options of the real program: the service on the internet, the sample singer's
// homepage, the forum, and the sample recording beside the executable (empty when it is
// missing).
ProgramOptions DefaultProgramOptions();

// The options a command line adds to `options`. brelloq.exe documents none for its users;
// these point it at a sample service and stand in for the browser in tests
// (docs/WINDOWS.md):
//
//   --connect-to HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT   repeatable, as for brelloq-cli
//   --cacert FILE           trust the certificates in this PEM file
//   --browser-log FILE      record the addresses to open instead of opening them
//
// Each takes its value as the next argument or after '='. Other arguments are ignored.
// `arguments` are UTF-8, without the program's name.
void ReadCommandLine(const std::vector<std::string>& arguments, ProgramOptions& options);

// Initialises OLE and the common controls on this thread, shows the window, runs the
// message loop until the window is closed, then stops the workers (requests cancelled,
// waits interrupted) and releases the shared state. Returns the exit code: 0, or 1 when
// the window could not be made.
int RunProgram(ProgramOptions options);

}  // namespace brelloq::win32
