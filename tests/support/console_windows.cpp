/*
 * Starts children in new consoles and finds, reads and dismisses message boxes through the Win32
 * API. A ConsoleChild runs either a given binary or this test program again; in the second case a
 * registered function starts the real binary as its own child, waits for it and exits with its
 * status, so the status reaches Wait through two processes. The process handle is the state that
 * Running, Wait and the destructor share. The box functions keep no state and look at the windows
 * afresh on each call.
 */
#include "support/child_windows.h"
#include "support/console.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

struct ConsoleChild::Process {
    // Null means the child never started: StartInConsole sets it only on success, and the
    // destructor closes it.
    HANDLE handle = nullptr;
    DWORD pid = 0;
};

namespace {

DWORD Milliseconds(std::chrono::seconds bound) {
    return DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(bound).count());
}

// Starts `commandLine` in a new console; empty, or why it did not start.
std::string StartInConsole(std::string commandLine, const std::string& directory,
                           const EnvChanges& env, HANDLE& handle, DWORD& pid);

// Waits for the child started as `info` and ends this process with its
// status, after `before` runs: 3 when the child did not end within the
// bound.
template <typename Before>
[[noreturn]] void EndWithChild(PROCESS_INFORMATION& info, Before before) {
    CloseHandle(info.hThread);
    // Stays 3 unless the child ends in time and its own status replaces it.
    DWORD status = 3;
    if (WaitForSingleObject(info.hProcess, Milliseconds(kConsoleTimeout)) == WAIT_OBJECT_0) {
        GetExitCodeProcess(info.hProcess, &status);
    } else {
        TerminateProcess(info.hProcess, 137);
    }
    // Runs once the wait is over, so a console snapshot includes what the child wrote, and before
    // exit, which does not return.
    before();
    exit(int(status));
}

// What the console shows, its lines without their trailing blanks, into
// kConsoleText.
void SaveConsoleText() {
    // CONOUT$ names the console's active screen buffer, whatever the standard handles refer to.
    HANDLE screen =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    std::string text;
    if (screen != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(screen, &info)) {
        std::string line(size_t(info.dwSize.X), ' ');
        // Reads from the top through the cursor's row: with the cursor on row 2, rows 0, 1 and 2
        // give three lines.
        for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
            DWORD read = 0;
            if (!ReadConsoleOutputCharacterA(screen, line.data(), DWORD(line.size()), {0, row},
                                             &read)) {
                break;
            }
            std::string shown = line.substr(0, read);
            // For "ab   " the last non-blank is at 1, so erasing starts at 2. For a blank row npos
            // + 1 wraps to 0 and the line becomes empty.
            shown.erase(shown.find_last_not_of(' ') + 1);
            text += shown + "\n";
        }
    }
    if (screen != INVALID_HANDLE_VALUE) {
        CloseHandle(screen);
    }
    // The relative name puts the file in the process's current folder, and binary mode keeps "\n"
    // as a single byte. It is written even when no text could be read.
    if (FILE* file = fopen(kConsoleText, "wb")) {
        (void)fwrite(text.data(), 1, text.size(), file);
        (void)fclose(file);
    }
}

// The stand-in prompt: the console it runs in holds its own process while it
// runs `binary` there, as a prompt's does.
void RunAsAPrompt(const char* binary) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::string command = "\"" + std::string(binary) + "\"";
    // Without a creation flag for the console, the new process shares this one's, which
    // SaveConsoleText later reads. The command is a std::string because CreateProcessA takes a
    // writable buffer.
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        exit(2);
    }
    EndWithChild(info, SaveConsoleText);
}

// The stand-in desktop: no console, and `binary` started with no standard
// handles, as Explorer starts a program.
void RunAsTheDesktop(const char* binary) {
    FreeConsole();
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    // The handle fields are zero from the initializer, so this flag hands the program null
    // standard handles.
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION info = {};
    std::string command = "\"" + std::string(binary) + "\"";
    // DETACHED_PROCESS keeps a console program from being given a new console of its own.
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &info)) {
        exit(2);
    }
    EndWithChild(info, [] {});
}

// Registration happens during static initialization, before main runs. The second function is
// registered only if the first call returned true.
const bool kPromptRegistered = RegisterChildFunction("stand-in-prompt", RunAsAPrompt) &&
                               RegisterChildFunction("stand-in-desktop", RunAsTheDesktop);

std::string StartInConsole(std::string commandLine, const std::string& directory,
                           const EnvChanges& env, HANDLE& handle, DWORD& pid) {
    std::string block = ChildEnvironmentBlock(env);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                        block.data(), directory.c_str(), &startup, &info)) {
        return "cannot start " + commandLine + ": error " + std::to_string(GetLastError());
    }
    // The thread handle is not needed, while the process handle passes to the caller, who must
    // close it.
    CloseHandle(info.hThread);
    handle = info.hProcess;
    pid = info.dwProcessId;
    return "";
}

} // namespace

// A Windows path holds no quotes, so quoting it whole is enough.
ConsoleChild::ConsoleChild(const std::string& binary, const std::string& arguments,
                           const std::string& directory, const EnvChanges& env)
    : process(std::make_unique<Process>()) {
    problem = StartInConsole("\"" + binary + "\" " + arguments, directory, env, process->handle,
                             process->pid);
}

ConsoleChild::ConsoleChild(const ChildFunctionCall& call, const std::string& directory,
                           const EnvChanges& env)
    : process(std::make_unique<Process>()) {
    (void)kPromptRegistered;
    const std::string self = OwnProgram();
    // Works on a copy of the caller's changes; where both set the same name, the value for the
    // child function wins.
    EnvChanges changes = env;
    for (const auto& [name, value] : ChildFunctionEnvironment(call.name, call.argument.c_str())) {
        changes[name] = value;
    }
    // With no path nothing is started, and the handle stays null as after a failed start.
    problem = self.empty() ? "this program's path is unknown"
                           : StartInConsole("\"" + self + "\"", directory, changes, process->handle,
                                            process->pid);
}

ConsoleChild::~ConsoleChild() {
    if (process->handle != nullptr) {
        // A zero timeout only polls: WAIT_TIMEOUT means the process is still running.
        if (WaitForSingleObject(process->handle, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process->handle, 137);
            // TerminateProcess only requests the end, so this wait makes sure the process is gone
            // before the destructor returns.
            WaitForSingleObject(process->handle, INFINITE);
        }
        CloseHandle(process->handle);
    }
}

int64_t ConsoleChild::Pid() const {
    return process->pid;
}

bool ConsoleChild::Running() const {
    return process->handle != nullptr && WaitForSingleObject(process->handle, 0) == WAIT_TIMEOUT;
}

int ConsoleChild::Wait() {
    if (process->handle == nullptr) {
        return -1;
    }
    if (WaitForSingleObject(process->handle, Milliseconds(kConsoleTimeout)) != WAIT_OBJECT_0) {
        TerminateProcess(process->handle, 137);
        WaitForSingleObject(process->handle, INFINITE);
        return -1;
    }
    DWORD status = 0;
    GetExitCodeProcess(process->handle, &status);
    // Statuses above INT_MAX turn negative: an access violation, 0xC0000005, comes out as
    // -1073741819.
    return int(status);
}

namespace {

std::string TextOf(HWND window) {
    // Longer text is cut to 4095 characters, leaving room for the terminating null.
    char text[4096];
    int length = GetWindowTextA(window, text, int(sizeof text));
    return std::string(text, size_t(std::max(length, 0)));
}

// The box's title and the text of its static controls, one per line.
MessageBoxFound Describe(HWND window) {
    MessageBoxFound found;
    found.window = window;
    found.title = TextOf(window);
    // EnumChildWindows returns only after the last callback, so passing a pointer to the local
    // `found.text` through LPARAM holds.
    EnumChildWindows(
        window,
        [](HWND child, LPARAM text) -> BOOL {
            char childClass[64] = {};
            GetClassNameA(child, childClass, int(sizeof childClass));
            // Window class names ignore case, so the comparison does too.
            if (_stricmp(childClass, "Static") == 0) {
                *reinterpret_cast<std::string*>(text) += TextOf(child) + "\n";
            }
            return TRUE;
        },
        LPARAM(&found.text));
    return found;
}

} // namespace

MessageBoxFound MessageBoxOf(int64_t pid) {
    struct Search {
        DWORD pid;
        HWND found;
    } search = {DWORD(pid), nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            Search* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            char className[64] = {};
            GetClassNameA(window, className, int(sizeof className));
            // A window must pass all three tests: right process, visible, and the system dialog
            // class. TRUE moves on to the next window, while FALSE below stops at the first match.
            if (owner != s->pid || !IsWindowVisible(window) || strcmp(className, "#32770") != 0) {
                return TRUE;
            }
            s->found = window;
            return FALSE;
        },
        LPARAM(&search));
    return search.found != nullptr ? Describe(search.found) : MessageBoxFound();
}

MessageBoxFound MessageBoxTitled(const char* title) {
    HWND window = FindWindowA("#32770", title);
    return window != nullptr ? Describe(window) : MessageBoxFound();
}

void Dismiss(const MessageBoxFound& box) {
    if (box.window != nullptr) {
        // Sends the dialog the command that its OK button would. Posting returns without waiting,
        // so the box may outlive this call briefly.
        PostMessageA(static_cast<HWND>(box.window), WM_COMMAND, IDOK, 0);
    }
}
