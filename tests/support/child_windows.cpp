/*
 * Runs programs and test functions in child processes on Windows, where a function's child is this
 * same program started again. A Child builds one quoted command line, starts the process with its
 * output on two pipes, and then polls the pipes and the process handle, since nothing here is
 * notified of new output or of the end. RunInChild passes the function's name, its argument and a
 * file path through the environment; in the new process RunChildFunctionIfAsked finds them, calls
 * the function and exits. The child's peak memory comes back through that file, which the parent
 * reads after Wait and then removes.
 */
#include "support/child_windows.h"
#include "support/child.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
// After windows.h.
#include <psapi.h>

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A null handle means never opened or already closed; status counts only once ended is true.
struct Child::Process {
    HANDLE process = nullptr, outRead = nullptr, errRead = nullptr;
    DWORD pid = 0, status = 0;
    bool ended = false;
};

namespace {

// The command line that the C library's start-up splits back into `arg`.
std::string Quoted(const std::string& arg) {
    // An empty argument must be quoted too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
        return arg;
    }
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there each is doubled and one more escapes
        // the quote, so one backslash and a quote become three backslashes and a quote. Before
        // another character the run is copied as it is.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows directly, so a final run is doubled: one trailing backslash
    // becomes two, and the quote still ends the argument.
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

// Calls `visit` with each visible top-level window of process `pid` until
// it returns false.
template <typename Visit> void ForEachWindowOf(DWORD pid, Visit visit) {
    // EnumWindows takes a plain function and one integer, so the lambda captures nothing and gets
    // the pid and visitor through this struct. It may live on the stack because EnumWindows
    // returns only after the last callback.
    struct Search {
        DWORD pid;
        Visit& visit;
    } search = {pid, visit};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            Search* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            return owner == s->pid && IsWindowVisible(window) ? BOOL(s->visit(window)) : TRUE;
        },
        LPARAM(&search));
}

} // namespace

Child::Child(const std::vector<std::string>& argv, const std::string& directory,
             const EnvChanges& env)
    : process(std::make_unique<Process>()) {
    std::string commandLine;
    for (const std::string& arg : argv) {
        commandLine += (commandLine.empty() ? "" : " ") + Quoted(arg);
    }
    std::string block = ChildEnvironmentBlock(env);
    // TRUE makes the pipe handles inheritable, which the child's write ends need; the read ends
    // are taken out again below.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE outWrite = nullptr, errWrite = nullptr;
    if (!CreatePipe(&process->outRead, &outWrite, &inherit, 0) ||
        !CreatePipe(&process->errRead, &errWrite, &inherit, 0)) {
        ADD_FAILURE() << "CreatePipe: error " << GetLastError();
        return;
    }
    SetHandleInformation(process->outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(process->errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION info = {};
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, block.data(),
                       directory.c_str(), &startup, &info)) {
        CloseHandle(info.hThread);
        process->process = info.hProcess;
        process->pid = info.dwProcessId;
    } else {
        // A failed start is reported as the child's error text, not as a test failure; the process
        // handle stays null, so Running is false and Describe gives -1.
        err = "cannot start " + argv[0] + ": error " + std::to_string(GetLastError()) + "\n";
    }
    // The child has its own copies; with these left open, PeekNamedPipe would never fail and
    // Collect would never see the end of a pipe.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
}

Child::~Child() {
    Kill();
    for (HANDLE handle : {process->process, process->outRead, process->errRead}) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
}

int64_t Child::Pid() const {
    return process->pid;
}

bool Child::Running() {
    Process& p = *process;
    // A timeout of 0 only asks whether the process has ended. The exit code is fetched once, and
    // the handle stays open until the destructor, which keeps the pid from being reused.
    if (p.process != nullptr && !p.ended && WaitForSingleObject(p.process, 0) == WAIT_OBJECT_0) {
        p.ended = true;
        GetExitCodeProcess(p.process, &p.status);
    }
    return p.process != nullptr && !p.ended;
}

// A Windows program gets the close request through its window.
void Child::RequestClose() {
    if (!Running()) {
        return;
    }
    // Returning true goes on to the next window, so each visible one gets the message; PostMessage
    // does not wait for it to be handled.
    ForEachWindowOf(process->pid, [](HWND window) {
        PostMessageA(window, WM_CLOSE, 0, 0);
        return true;
    });
}

void Child::Kill() {
    if (Running()) {
        TerminateProcess(process->process, 137);
        WaitForSingleObject(process->process, INFINITE);
        // Called for its effect: it records the end and the exit code, which Describe reads.
        Running();
    }
}

void Child::Collect(milliseconds wait) {
    bool got = false;
    HANDLE* handle[2] = {&process->outRead, &process->errRead};
    std::string* text[2] = {&out, &err};
    for (int k = 0; k < 2; ++k) {
        DWORD available = 0;
        if (*handle[k] == nullptr) {
            continue;
        }
        // Peeking avoids a ReadFile that would block on an empty pipe while the other one fills.
        // It fails once the write ends are closed and the pipe is drained, which is taken as its
        // end.
        if (!PeekNamedPipe(*handle[k], nullptr, 0, nullptr, &available, nullptr)) {
            CloseHandle(*handle[k]);
            *handle[k] = nullptr;
            continue;
        }
        char buffer[4096];
        DWORD count = 0;
        if (available > 0 &&
            ReadFile(*handle[k], buffer, std::min(DWORD(sizeof buffer), available), &count,
                     nullptr) &&
            count > 0) {
            text[k]->append(buffer, count);
            got = true;
        }
    }
    // With nothing read, the whole wait is slept through, even if text arrives sooner.
    if (!got) {
        std::this_thread::sleep_for(wait);
    }
}

bool Child::OutputOpen() const {
    return process->outRead != nullptr;
}

bool Child::AnyPipeOpen() const {
    return process->outRead != nullptr || process->errRead != nullptr;
}

void Child::Describe(Ending& ending) const {
    // A process killed after the timeout also has an exit code here, so timedOut must be set
    // before this call.
    ending.exited = process->ended && !ending.timedOut;
    // Large codes turn negative: 0xC0000005, an access violation, becomes -1073741819.
    ending.code = process->ended ? int(process->status) : -1;
}

// Windows' C library ends every line of a text stream with CR LF.
std::string Child::Text(std::string text) {
    // Only the CR of a pair goes; a CR with no LF after it stays.
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) {
        text.erase(at, 1);
    }
    return text;
}

// Gives the first visible window found, or null when the process has none yet.
HWND WindowOf(const Child& child) {
    HWND found = nullptr;
    ForEachWindowOf(DWORD(child.Pid()), [&found](HWND window) {
        found = window;
        return false;
    });
    return found;
}

bool WaitUntilClosable(Child& child) {
    const Clock::time_point deadline = Clock::now() + kTimeout;
    while (child.Running() && Clock::now() < deadline) {
        if (WindowOf(child) != nullptr) {
            return true;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
}

// There is no fork: the child is this program started again, with the
// function's name and argument in its environment. Wine keeps no largest
// working set of a process that has ended, so the child writes its own into
// a file at exit.
namespace {

constexpr char kFunctionVariable[] = "EARTH_CHILD_FUNCTION";
constexpr char kArgumentVariable[] = "EARTH_CHILD_ARGUMENT";
constexpr char kPeakVariable[] = "EARTH_CHILD_PEAK_FILE";

// Writes the peak in kilobytes, or -1 when it cannot be had; without the variable it does nothing.
void WritePeak() {
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    const char* file = getenv(kPeakVariable);
    FILE* out = file != nullptr ? fopen(file, "w") : nullptr;
    if (out != nullptr) {
        (void)fprintf(out, "%ld\n",
                      K32GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)
                          ? long(memory.PeakWorkingSetSize / 1024)
                          : -1L);
        (void)fclose(out);
    }
}

} // namespace

void RunChildFunctionIfAsked() {
    const char* name = getenv(kFunctionVariable);
    if (name == nullptr) {
        return;
    }
    const ChildFunction function = FindChildFunction(name);
    const char* argument = getenv(kArgumentVariable);
    // A function that ends the process ends it through exit.
    if (function == nullptr || argument == nullptr || atexit(WritePeak) != 0) {
        _exit(126);
    }
    function(argument);
    const int status = fflush(stdout) == 0 ? 0 : 127;
    // Called by hand because _exit runs no atexit handlers.
    WritePeak();
    _exit(status);
}

EnvChanges ChildFunctionEnvironment(const char* name, const char* argument) {
    return {{kFunctionVariable, name}, {kArgumentVariable, argument}};
}

std::string OwnProgram() {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    // A path too long for the buffer is cut and the buffer's size returned, so that length counts
    // as failure.
    if (length == 0 || length == sizeof self) {
        ADD_FAILURE() << "GetModuleFileName: error " << GetLastError();
        return "";
    }
    return std::string(self, length);
}

Outcome RunInChild(const char* name, const std::string& argument) {
    if (FindChildFunction(name) == nullptr) {
        ADD_FAILURE() << "no child function " << name;
        return {-1, "", 0};
    }
    const std::string self = OwnProgram();
    if (self.empty()) {
        return {-1, "", 0};
    }
    const std::string peakFile = (std::filesystem::temp_directory_path() /
                                  ("earth-peak-" + std::to_string(GetCurrentProcessId())))
                                     .string();
    EnvChanges env = ChildFunctionEnvironment(name, argument.c_str());
    env[kPeakVariable] = peakFile.c_str();
    // The program gets no arguments; the variables alone tell it to run the function instead of
    // the tests.
    Child child({self}, std::filesystem::current_path().string(), env);
    const Ending ending = child.Wait();
    long peak = -1;
    // The child writes the file as it exits, so this must follow Wait. If the child was killed,
    // there is no file and peak keeps its -1.
    std::ifstream(peakFile) >> peak;
    std::error_code error;
    std::filesystem::remove(peakFile, error);
    // The streams come on two pipes, so the error text follows all standard output, whatever order
    // they were written in.
    return {ending.code, ending.out + ending.err, peak};
}
