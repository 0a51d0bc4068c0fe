// brelloq.exe: lists a singer's recordings on the service, in a native Win32 window.

#include <string>
#include <vector>
// clang-format off
#include <windows.h>  // first: the other Windows headers need it
#include <shellapi.h>
// clang-format on

#include "win32/program.h"
#include "win32/wide_text.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    std::vector<std::string> arguments;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count); wide != nullptr) {
        for (int index = 1; index < count; ++index) {
            arguments.push_back(brelloq::win32::Utf8FromWide(wide[index]));
        }
        LocalFree(wide);
    }
    brelloq::win32::ProgramOptions options = brelloq::win32::DefaultProgramOptions();
    brelloq::win32::ReadCommandLine(arguments, options);
    return brelloq::win32::RunProgram(std::move(options));
}
