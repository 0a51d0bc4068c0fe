// RunProcess on Windows: CreateProcessW with a command line quoted the way
// CommandLineToArgvW splits it, the child's output and error read through pipes by a
// thread each.

#include "support/child_process.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <windows.h>

#include "support/limits.h"

namespace brelloq::testing {
namespace {

std::wstring Wide(const std::string& utf8) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// One argument as CommandLineToArgvW reads it back: quoted, backslashes before a quote
// doubled.
std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

void ReadAll(HANDLE pipe, std::string& into) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        into.append(buffer, got);
    }
}

}  // namespace

ProcessRun RunProcess(const std::vector<std::string>& arguments) {
    ProcessRun run;
    std::wstring commandLine;
    for (const auto& argument : arguments) {
        // Arguments are joined by single spaces, and the first one names the program, because
        // CreateProcessW is given no application name and reads it from the command line.
        commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Wide(argument));
    }
    // Both pipes and the NUL handle are created inheritable, so that the child can receive them as
    // its standard handles.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE errRead = nullptr;
    HANDLE errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        return run;
    }
    if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        CloseHandle(outRead);
        CloseHandle(outWrite);
        return run;
    }
    // Only the write ends stay inheritable, so the child never holds a read end of its own output.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    // Standard input is the NUL device, so a child that reads input gets end of file at once
    // instead of waiting.
    HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process) != 0;
    // The parent closes its write ends right after the start. ReadFile then fails with a broken
    // pipe only once the child's copies close, and without this ReadAll would never return.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (nothing != INVALID_HANDLE_VALUE) {
        CloseHandle(nothing);
    }
    if (started) {
        // Both pipes are drained at once. Reading one to its end first could stall a child that
        // fills the other pipe's buffer.
        std::thread errors([&] { ReadAll(errRead, run.err); });
        std::thread output([&] { ReadAll(outRead, run.out); });
        // Here 120 s of kProcessLimit become 120000 ms for WaitForSingleObject.
        const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kProcessLimit);
        const bool ended = WaitForSingleObject(process.hProcess,
                                               static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
        if (!ended) {
            TerminateProcess(process.hProcess, 1);
            // The process must be gone after being killed. Its pipe handles then close, and the
            // reader threads can finish before the joins.
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        // Both threads write into run by reference, so run.out and run.err are read only after
        // both joins.
        output.join();
        errors.join();
        DWORD code = 0;
        if (!ended) {
            const std::string message = "test: " + arguments[0] + " did not end within " +
                                        std::to_string(kProcessLimit.count()) + " s; killed\n";
            std::fputs(message.c_str(), stderr);
            // The message is appended after the child's own error output. exitCode keeps
            // ProcessRun's default when the child was killed or its code cannot be read.
            run.err += message;
        } else if (GetExitCodeProcess(process.hProcess, &code)) {
            run.exitCode = static_cast<int>(code);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return run;
}

}  // namespace brelloq::testing
