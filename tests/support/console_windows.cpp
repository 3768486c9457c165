/*
 * Runs a program in a console of its own, waits for it to end, and reads the message box a process
 * shows. The constructor leaves either a process handle or a text in problem. Wait and the
 * destructor both terminate a child that is still running, so none outlives its object.
 * MessageBoxOf works from a process id alone and can be called repeatedly until the box appears.
 */
#if defined(_WIN32)
#include "support/console_windows.h"

#include "support/child.h"

#include <algorithm>
#include <cstring>

ConsoleChild::ConsoleChild(const std::string& binary, const std::string& arguments,
                           const std::string& directory, const EnvChanges& env) {
    // A Windows path holds no quotes, so quoting it whole is enough.
    std::string commandLine = "\"" + binary + "\" " + arguments;
    std::string block = ChildEnvironmentBlock(env);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // No handles are inherited and no standard handles are named, so the output goes to the new
    // console and not to the test's.
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                       block.data(), directory.c_str(), &startup, &info)) {
        CloseHandle(info.hThread);
        process = info.hProcess;
        pid = info.dwProcessId;
    } else {
        problem = "cannot start " + binary + ": error " + std::to_string(GetLastError());
    }
}

ConsoleChild::~ConsoleChild() {
    if (process != nullptr) {
        if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process, 137);
            WaitForSingleObject(process, INFINITE);
        }
        CloseHandle(process);
    }
}

bool ConsoleChild::Running() const {
    return WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

int ConsoleChild::Wait() {
    const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(kConsoleTimeout);
    if (WaitForSingleObject(process, DWORD(bound.count())) != WAIT_OBJECT_0) {
        TerminateProcess(process, 137);
        WaitForSingleObject(process, INFINITE);
        // The child is already gone at this point; -1 tells the caller that it had to be
        // terminated.
        return -1;
    }
    DWORD status = 0;
    GetExitCodeProcess(process, &status);
    return int(status);
}

namespace {

std::string TextOf(HWND window) {
    char text[4096];
    int length = GetWindowTextA(window, text, int(sizeof text));
    // A text longer than the buffer is cut to 4095 characters.
    return std::string(text, size_t(std::max(length, 0)));
}

} // namespace

MessageBoxFound MessageBoxOf(DWORD pid) {
    struct Search {
        DWORD pid;
        MessageBoxFound found;
    } search = {pid, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            Search* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            char className[64] = {};
            GetClassNameA(window, className, int(sizeof className));
            // #32770 is the system's window class for dialogs, which message boxes use.
            if (owner != s->pid || !IsWindowVisible(window) || strcmp(className, "#32770") != 0) {
                return TRUE;
            }
            s->found.window = window;
            s->found.title = TextOf(window);
            EnumChildWindows(
                window,
                [](HWND child, LPARAM text) -> BOOL {
                    char childClass[64] = {};
                    GetClassNameA(child, childClass, int(sizeof childClass));
                    // Each Static control adds a line, even one without text: a single control
                    // "Hi" gives "Hi" and a line feed.
                    if (_stricmp(childClass, "Static") == 0) {
                        *reinterpret_cast<std::string*>(text) += TextOf(child) + "\n";
                    }
                    return TRUE;
                },
                LPARAM(&s->found.text));
            // Stops at the first match; without one, found keeps its initial values.
            return FALSE;
        },
        LPARAM(&search));
    return search.found;
}
#endif
