#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
// clang-format off
#include <windows.h>  // first: the other Windows headers need it
#include <shellapi.h>
// clang-format on

#include "cli/console_io.h"

namespace brelloq::cli {
namespace {

UINT outputCodePage = 0;  // the console's, to give back at the end; 0: not changed
DWORD outputMode = 0;
bool terminal = false;

void RestoreConsole() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (outputCodePage != 0) {
        SetConsoleOutputCP(outputCodePage);
    }
    SetConsoleMode(out, outputMode);
}

std::string Utf8(const wchar_t* wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back();  // the terminating NUL
    return utf8;
}

}  // namespace

void PrepareStandardStreams() {
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!GetConsoleMode(out, &outputMode)) {
        return;  // a pipe or a file: bytes go as they are
    }
    outputCodePage = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    terminal = SetConsoleMode(out, outputMode | ENABLE_PROCESSED_OUTPUT |
                                       ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    std::atexit(RestoreConsole);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Utf8(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

bool OutputIsTerminal() {
    return terminal;
}

}  // namespace brelloq::cli
