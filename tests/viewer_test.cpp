// The viewer as a user meets it: the real program started in a directory of
// its own, with its standard output, exit status and window checked from
// outside.
#include "support.h"

#include "image/tga.h"
#include "io/fatal.h"

#include <SDL.h>

#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if EARTH_HAVE_XLIB
// Last: Xlib defines macros such as None, Status and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Every wait on a child is bounded by this; a child still running then is
// killed and the test fails.
constexpr std::chrono::seconds kTimeout(10);

// Changes to the test's own environment: a value sets the variable, null
// removes it.
using EnvChanges = std::map<std::string, const char*>;

std::vector<std::string> ChildEnvironment(const EnvChanges& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        if (changes.count(text.substr(0, text.find('='))) == 0) {
            result.push_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value != nullptr) {
            result.push_back(name + "=" + value);
        }
    }
    return result;
}

#if !defined(_WIN32)
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (std::string& text : strings) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}
#endif

// How a child ended, with everything it wrote.
struct Ending {
    bool exited = false; // false: ended by a signal, or killed after the timeout
    int code = -1;       // the exit status, or the signal number
    bool timedOut = false;
    std::string out, err;
};

std::ostream& operator<<(std::ostream& stream, const Ending& ending) {
    if (ending.timedOut) {
        stream << "timed out and was killed";
    } else if (ending.exited) {
        stream << "exited with status " << ending.code;
    } else {
        stream << "ended by signal " << ending.code;
    }
    return stream << "; stdout: \"" << ending.out << "\"; stderr: \"" << ending.err << "\"";
}

// A child process with its standard output and standard error on pipes. A
// child still running when the object goes is killed and reaped, so that a
// failed assertion never leaves a process behind.
#if defined(_WIN32)
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::string& directory,
          const EnvChanges& env) {
        std::string commandLine;
        for (const std::string& arg : argv) {
            commandLine += (commandLine.empty() ? "" : " ") + Quoted(arg);
        }
        std::string block;
        for (const std::string& entry : ChildEnvironment(env)) {
            block += entry + '\0';
        }
        block += '\0';
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE outWrite = nullptr, errWrite = nullptr;
        if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
            !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
            ADD_FAILURE() << "CreatePipe: error " << GetLastError();
            return;
        }
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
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
            process = info.hProcess;
            pid = info.dwProcessId;
        } else {
            err = "cannot start " + argv[0] + ": error " + std::to_string(GetLastError()) + "\n";
        }
        CloseHandle(outWrite);
        CloseHandle(errWrite);
    }

    ~Child() {
        if (Running()) {
            TerminateProcess(process, 137);
            WaitForSingleObject(process, INFINITE);
        }
        for (HANDLE handle : {process, outRead, errRead}) {
            if (handle != nullptr) {
                CloseHandle(handle);
            }
        }
    }

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    DWORD Pid() const { return pid; }

    bool Running() {
        if (process != nullptr && !ended && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
            ended = true;
            GetExitCodeProcess(process, &status);
        }
        return process != nullptr && !ended;
    }

    // SIGTERM stands for the close request, which a Windows program gets
    // through its window; any other signal ends the child at once.
    void Signal(int signal) {
        if (!Running()) {
            return;
        }
        if (signal != SIGTERM) {
            TerminateProcess(process, 128 + DWORD(signal));
            return;
        }
        EnumWindows(
            [](HWND window, LPARAM id) -> BOOL {
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                if (owner == DWORD(id) && IsWindowVisible(window)) {
                    PostMessageA(window, WM_CLOSE, 0, 0);
                }
                return TRUE;
            },
            LPARAM(pid));
    }

    std::string ReadLine() {
        const Clock::time_point deadline = Clock::now() + kTimeout;
        size_t end;
        while ((end = out.find('\n')) == std::string::npos && outRead != nullptr &&
               Clock::now() < deadline) {
            Collect(milliseconds(10));
        }
        if (end == std::string::npos) {
            return "";
        }
        std::string line = out.substr(0, end);
        out.erase(0, end + 1);
        return WithoutCarriageReturns(line);
    }

    Ending Wait() {
        Ending ending;
        const Clock::time_point deadline = Clock::now() + kTimeout;
        while (Running() || outRead != nullptr || errRead != nullptr) {
            if (Clock::now() >= deadline) {
                ending.timedOut = true;
                if (Running()) {
                    TerminateProcess(process, 137);
                    WaitForSingleObject(process, INFINITE);
                    Running();
                }
                break;
            }
            Collect(milliseconds(10));
        }
        Collect(milliseconds(0));
        ending.exited = ended && !ending.timedOut;
        ending.code = ended ? int(status) : -1;
        ending.out = WithoutCarriageReturns(out);
        ending.err = WithoutCarriageReturns(err);
        return ending;
    }

  private:
    // The command line that the C library's start-up splits back into `arg`.
    static std::string Quoted(const std::string& arg) {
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
            quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
            backslashes = 0;
            quoted += c;
        }
        quoted.append(2 * backslashes, '\\');
        return quoted + "\"";
    }

    // Windows' C library ends every line of a text stream with CR LF; the
    // lines are compared without the CR.
    static std::string WithoutCarriageReturns(std::string text) {
        for (size_t at; (at = text.find("\r\n")) != std::string::npos;) {
            text.erase(at, 1);
        }
        return text;
    }

    // Reads what is waiting on the pipes; closes a pipe at its end.
    void Collect(milliseconds wait) {
        bool got = false;
        HANDLE* handle[2] = {&outRead, &errRead};
        std::string* text[2] = {&out, &err};
        for (int k = 0; k < 2; ++k) {
            DWORD available = 0;
            if (*handle[k] == nullptr) {
                continue;
            }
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
        if (!got) {
            std::this_thread::sleep_for(wait);
        }
    }

    HANDLE process = nullptr, outRead = nullptr, errRead = nullptr;
    DWORD pid = 0, status = 0;
    bool ended = false;
    std::string out, err;
};
#else
class Child {
  public:
    Child(std::vector<std::string> argv, const std::string& directory, const EnvChanges& env) {
        std::vector<std::string> environment = ChildEnvironment(env);
        std::vector<char*> args = Pointers(argv);
        std::vector<char*> envp = Pointers(environment);
        // Made before the fork: the child may only make async-signal-safe calls.
        const std::string failure = "cannot start " + argv[0] + "\n";
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe2: " << strerror(errno);
            return;
        }
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            if (chdir(directory.c_str()) == 0) {
                execvpe(args[0], args.data(), envp.data());
            }
            ssize_t ignored = write(STDERR_FILENO, failure.data(), failure.size());
            (void)ignored;
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        outFd = out[0];
        errFd = err[0];
        if (pid < 0) {
            ADD_FAILURE() << "fork: " << strerror(errno);
        }
    }

    ~Child() {
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        CloseFd(outFd);
        CloseFd(errFd);
    }

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid; }

    bool Running() {
        if (pid > 0 && !reaped && waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
        }
        return pid > 0 && !reaped;
    }

    void Signal(int signal) {
        if (Running()) {
            kill(pid, signal);
        }
    }

    // The first line of standard output, without its newline; empty when
    // none came within the timeout.
    std::string ReadLine() {
        const Clock::time_point deadline = Clock::now() + kTimeout;
        size_t end;
        while ((end = out.find('\n')) == std::string::npos && outFd >= 0 &&
               Clock::now() < deadline) {
            Collect(milliseconds(10));
        }
        if (end == std::string::npos) {
            return "";
        }
        std::string line = out.substr(0, end);
        out.erase(0, end + 1);
        return line;
    }

    // Collects the output until the child has ended; kills it after the
    // timeout.
    Ending Wait() {
        Ending ending;
        const Clock::time_point deadline = Clock::now() + kTimeout;
        while (Running() || outFd >= 0 || errFd >= 0) {
            if (Clock::now() >= deadline) {
                ending.timedOut = true;
                if (!reaped) {
                    kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    reaped = true;
                }
                break;
            }
            if (outFd >= 0 || errFd >= 0) {
                Collect(milliseconds(10));
            } else {
                std::this_thread::sleep_for(milliseconds(5));
            }
        }
        Collect(milliseconds(0));
        ending.exited = reaped && WIFEXITED(status);
        ending.code = !reaped ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
        ending.out = out;
        ending.err = err;
        return ending;
    }

  private:
    static void CloseFd(int& fd) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }

    // Reads what is waiting on the pipes; closes a pipe at its end.
    void Collect(milliseconds wait) {
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        if (poll(fds, 2, int(wait.count())) <= 0) {
            return;
        }
        int* fd[2] = {&outFd, &errFd};
        std::string* text[2] = {&out, &err};
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) {
                continue;
            }
            char buffer[4096];
            ssize_t count = read(*fd[k], buffer, sizeof buffer);
            if (count > 0) {
                text[k]->append(buffer, size_t(count));
            } else {
                CloseFd(*fd[k]);
            }
        }
    }

    pid_t pid = -1;
    int outFd = -1, errFd = -1;
    bool reaped = false;
    int status = 0;
    std::string out, err;
};
#endif

#if defined(_WIN32)
// The visible top-level window of the child, or null.
HWND WindowOf(const Child& child) {
    struct Search {
        DWORD pid;
        HWND window;
    } search = {child.Pid(), nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            Search* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->pid && IsWindowVisible(window)) {
                s->window = window;
                return FALSE;
            }
            return TRUE;
        },
        LPARAM(&search));
    return search.window;
}

// The close request reaches a Windows program through its window, so the
// child must have one first.
bool WaitUntilCatching(Child& child, int signal) {
    (void)signal;
    const Clock::time_point deadline = Clock::now() + kTimeout;
    while (child.Running() && Clock::now() < deadline) {
        if (WindowOf(child) != nullptr) {
            return true;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
}
#else
// SDL turns SIGTERM into its quit event only once its video subsystem is up;
// before that the signal would just kill the viewer. Waiting for the handler
// keeps the tests independent of how long start-up takes.
bool WaitUntilCatching(Child& child, int signal) {
    const Clock::time_point deadline = Clock::now() + kTimeout;
    const std::string statusPath = "/proc/" + std::to_string(child.Pid()) + "/status";
    while (child.Running() && Clock::now() < deadline) {
        std::ifstream status(statusPath);
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigCgt:", 0) == 0 &&
                (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
}
#endif

// Every file of a directory with its content.
std::map<std::string, Bytes> Snapshot(const std::string& directory) {
    std::map<std::string, Bytes> files;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        ADD_FAILURE() << "cannot list " << directory;
        return files;
    }
    const std::string prefix = directory + "/";
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            files[name] = ReadWholeFile(prefix + name);
        }
    }
    closedir(dir);
    return files;
}

// Sets variables of the test process for one scope, as for a child.
class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(const EnvChanges& changes) {
        for (const auto& [name, value] : changes) {
            const char* old = getenv(name.c_str());
            saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
            SetEnvironment(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved) {
            SetEnvironment(name, value ? value->c_str() : nullptr);
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved;
};

// A raw 32-bit true-colour TGA with the top row stored first.
Bytes TgaFile(int32_t width, int32_t height, const std::vector<CColor>& pixels) {
    // 0x28: 8 alpha bits, top row first.
    return TgaBuilder()
        .Size(uint16_t(width), uint16_t(height))
        .Depth(32)
        .Desc(0x28)
        .Colors(pixels, 32)
        .Build();
}

const std::vector<CColor> kTwoByTwo = {CColor(10, 20, 30), CColor(40, 50, 60), CColor(70, 80, 90),
                                       CColor(100, 110, 120)};

// The headless drivers the unit tests use; every child gets its drivers
// spelled out so that nothing depends on the caller's environment.
const EnvChanges kHeadless = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_RENDER_DRIVER", "software"}};

// The command line that starts `binary` with `args`; in a cross build the
// emulator starts it, as the kernel cannot.
std::vector<std::string> ViewerCommand(const std::string& binary,
                                       const std::vector<std::string>& args = {}) {
    std::vector<std::string> command = EmulatorWords();
    command.push_back(binary);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

Ending RunViewer(const std::string& directory, const EnvChanges& env,
                 const std::vector<std::string>& args = {}) {
    Child viewer(ViewerCommand(EARTH_BINARY, args), directory, env);
    return viewer.Wait();
}

// ---------------------------------------------------------------------------
// A texture that cannot be used ends the program before SDL starts.

// What stands at the path earth.tga.
enum class Entry { kNothing, kFile, kDirectory };

struct TextureCase {
    const char* name;
    Entry entry;
    Bytes file; // the content of a kFile
    const char* output;
};

Bytes Truncated(Bytes file, size_t size) {
    file.resize(size);
    return file;
}

const TextureCase kTextureCases[] = {
    {"Missing", Entry::kNothing, {}, "earth.tga : Error while opening file\n"},
#if defined(_WIN32)
    // Windows refuses to open a directory as a file.
    {"Directory", Entry::kDirectory, {}, "earth.tga : Error while opening file\n"},
#else
    // Opening a directory for reading succeeds; the first read fails.
    {"Directory", Entry::kDirectory, {}, "earth.tga : Error while reading file\n"},
#endif
    {"Empty", Entry::kFile, {}, "earth.tga : Error while reading file\n"},
    {"ImageTypeZero", Entry::kFile, TgaBuilder().Type(0).Size(2, 2).Depth(32).Desc(0x28).Build(),
     "TGA earth.tga : Wrong format\n"},
    {"TruncatedHeader", Entry::kFile, Truncated(TgaFile(2, 2, kTwoByTwo), 10),
     "earth.tga : Error while reading file\n"},
    {"TruncatedPixels", Entry::kFile, Truncated(TgaFile(2, 2, kTwoByTwo), 18 + 15),
     "earth.tga : Error while reading file\n"},
    // A 1 x 1 run-length image whose run packet covers two pixels.
    {"RunPastLastPixel", Entry::kFile,
     TgaBuilder().Type(10).Depth(32).Desc(0x28).Body({0x81, 1, 2, 3, 4}).Build(),
     "TGA earth.tga : Wrong format\n"},
};

void PrintTo(const TextureCase& c, std::ostream* out) {
    *out << c.name;
}

class ViewerTexture : public ::testing::TestWithParam<TextureCase> {};

TEST_P(ViewerTexture, ReportsTheFaultAndExitsWithOne) {
    const TextureCase& c = GetParam();
    TempDir dir;
    if (c.entry == Entry::kFile) {
        dir.Write("earth.tga", c.file);
    } else if (c.entry == Entry::kDirectory) {
        ASSERT_TRUE(std::filesystem::create_directory(dir.File("earth.tga")));
    }
    Ending ending = RunViewer(dir.Path(), kHeadless);
    EXPECT_TRUE(ending.exited && ending.code == 1 && ending.out == c.output)
        << "expected status 1 and \"" << c.output << "\"; the viewer " << ending;
}

INSTANTIATE_TEST_SUITE_P(Files, ViewerTexture, ::testing::ValuesIn(kTextureCases),
                         [](const auto& info) { return std::string(info.param.name); });

#if defined(_WIN32)
// ---------------------------------------------------------------------------
// Harness for the viewer started from the desktop (to move with the rest of
// the harness): a launcher that gives the child a console of its own, and a
// finder for the message box a process shows.

// The bound on every wait for a child in a console of its own: under Wine
// such a console is a process and a window of its own, and on a loaded
// machine the first of a session has taken over ten seconds to come up.
constexpr std::chrono::seconds kConsoleTimeout(60);

// A child started as Explorer or a shortcut starts a console program: in a
// new console, with that console's standard handles. Killed if still running
// when the object goes.
class ConsoleChild {
  public:
    // `arguments` as they stand on the command line after the program.
    ConsoleChild(const std::string& binary, const std::string& arguments,
                 const std::string& directory, const EnvChanges& env) {
        // A Windows path holds no quotes, so quoting it whole is enough.
        std::string commandLine = "\"" + binary + "\" " + arguments;
        std::string block;
        for (const std::string& entry : ChildEnvironment(env)) {
            block += entry + '\0';
        }
        block += '\0';
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                           block.data(), directory.c_str(), &startup, &info)) {
            CloseHandle(info.hThread);
            process = info.hProcess;
            pid = info.dwProcessId;
        } else {
            problem = "cannot start " + binary + ": error " + std::to_string(GetLastError());
        }
    }
    ~ConsoleChild() {
        if (process != nullptr) {
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
                TerminateProcess(process, 137);
                WaitForSingleObject(process, INFINITE);
            }
            CloseHandle(process);
        }
    }
    ConsoleChild(const ConsoleChild&) = delete;
    ConsoleChild& operator=(const ConsoleChild&) = delete;

    // Empty when the child started.
    const std::string& Problem() const { return problem; }
    DWORD Pid() const { return pid; }
    bool Running() const { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

    // The exit status, or -1 when the child did not end within the bound (it
    // is then killed).
    int Wait() {
        if (WaitForSingleObject(process, DWORD(milliseconds(kConsoleTimeout).count())) !=
            WAIT_OBJECT_0) {
            TerminateProcess(process, 137);
            WaitForSingleObject(process, INFINITE);
            return -1;
        }
        DWORD status = 0;
        GetExitCodeProcess(process, &status);
        return int(status);
    }

  private:
    HANDLE process = nullptr;
    DWORD pid = 0;
    std::string problem;
};

// A message box: the system's dialog class, the title and the text of its
// static controls, one per line.
struct MessageBoxFound {
    HWND window = nullptr;
    std::string title, text;
};

std::string TextOf(HWND window) {
    char text[4096];
    int length = GetWindowTextA(window, text, int(sizeof text));
    return std::string(text, size_t(std::max(length, 0)));
}

// The visible message box of process `pid`, if it shows one now.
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
                    if (_stricmp(childClass, "Static") == 0) {
                        *reinterpret_cast<std::string*>(text) += TextOf(child) + "\n";
                    }
                    return TRUE;
                },
                LPARAM(&s->found.text));
            return FALSE;
        },
        LPARAM(&search));
    return search.found;
}

// ---------------------------------------------------------------------------
// Started from the desktop, the viewer's console closes the moment it ends,
// so its fatal line is shown in a box as well; from a prompt, a script or
// with its output redirected, the line alone is printed.

// Waits for the box of a child in a console of its own, expects it titled
// "Earth" with each of `lines` in its text, dismisses it as a user does, and
// expects the child then to end with status 1, showing no other box.
void ExpectFatalBox(ConsoleChild& child, const std::vector<std::string>& lines) {
    ASSERT_EQ(child.Problem(), "");
    const Clock::time_point deadline = Clock::now() + kConsoleTimeout;
    MessageBoxFound box;
    while (box.window == nullptr && child.Running() && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
        box = MessageBoxOf(child.Pid());
    }
    ASSERT_NE(box.window, nullptr)
        << "no message box; the child "
        << (child.Running() ? "still runs" : "ended with status " + std::to_string(child.Wait()));
    EXPECT_EQ(box.title, "Earth");
    for (const std::string& line : lines) {
        EXPECT_NE(box.text.find(line), std::string::npos)
            << "the box says \"" << box.text << "\", without \"" << line << "\"";
    }
    // The process waits on the box: it ends only once the user dismisses it.
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(child.Running());
    PostMessageA(box.window, WM_COMMAND, IDOK, 0);
    while (child.Running() && Clock::now() < deadline + kConsoleTimeout) {
        HWND another = MessageBoxOf(child.Pid()).window;
        if (another != nullptr && another != box.window) {
            ADD_FAILURE() << "a second box: \"" << MessageBoxOf(child.Pid()).text << "\"";
            PostMessageA(another, WM_COMMAND, IDOK, 0);
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_EQ(child.Wait(), 1);
}

TEST(ViewerFatalBox, ShownWhenTheConsoleIsTheViewersOwn) {
    TempDir dir;
    ConsoleChild viewer(EARTH_BINARY, "", dir.Path(), kHeadless);
    ExpectFatalBox(viewer, {"earth.tga : Error while opening file"});
}

// A report of two lines, as a failed write whose close fails as well
// prints: this test's program, started again in a console of its own, prints
// them (no disk under Wine fails a close on demand).
TEST(ViewerFatalBox, OneBoxHoldsBothLinesOfAReport) {
    if (getenv("EARTH_TWO_LINE_REPORT") != nullptr) {
        PrintFatal("%s : %s\n", "saved.tga", "Error while writing file");
        PrintFatal("%s : %s\n", "saved.tga", "Error while closing file");
        exit(1);
    }
    char self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    TempDir dir;
    ConsoleChild child(self, "--gtest_filter=ViewerFatalBox.OneBoxHoldsBothLinesOfAReport",
                       dir.Path(), {{"EARTH_TWO_LINE_REPORT", "1"}});
    ExpectFatalBox(child,
                   {"saved.tga : Error while writing file\nsaved.tga : Error while closing file"});
}

// From a prompt or a script the console holds their process too, and stays
// open after the viewer: this test's program, started again in a console of
// its own, stands for the prompt and starts the viewer in that console.
TEST(ViewerFatalBox, NotShownInAConsoleItShares) {
    if (getenv("EARTH_STAND_FOR_A_PROMPT") != nullptr) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        std::string command = "\"" EARTH_BINARY "\"";
        if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &info)) {
            exit(2);
        }
        DWORD status = 3;
        if (WaitForSingleObject(info.hProcess, DWORD(milliseconds(kConsoleTimeout).count())) ==
            WAIT_OBJECT_0) {
            GetExitCodeProcess(info.hProcess, &status);
        } else {
            TerminateProcess(info.hProcess, 137);
        }
        exit(int(status));
    }
    char self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    TempDir dir;
    EnvChanges env = kHeadless;
    env["EARTH_STAND_FOR_A_PROMPT"] = "1";
    ConsoleChild prompt(self, "--gtest_filter=ViewerFatalBox.NotShownInAConsoleItShares",
                        dir.Path(), env);
    ASSERT_EQ(prompt.Problem(), "");
    const Clock::time_point deadline = Clock::now() + kConsoleTimeout;
    HWND box = nullptr;
    while (box == nullptr && prompt.Running() && Clock::now() < deadline) {
        // The viewer's box, whichever its process.
        box = FindWindowA("#32770", "Earth");
        std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_EQ(box, nullptr);
    if (box != nullptr) {
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    // 2: the viewer did not start; 3: it did not end.
    EXPECT_EQ(prompt.Wait(), 1);
}

TEST(ViewerFatalBox, NotShownWhenTheOutputIsRedirected) {
    TempDir dir;
    Child viewer(ViewerCommand(EARTH_BINARY), dir.Path(), kHeadless);
    const Clock::time_point deadline = Clock::now() + kTimeout;
    HWND box = nullptr;
    while (box == nullptr && viewer.Running() && Clock::now() < deadline) {
        box = MessageBoxOf(viewer.Pid()).window;
        std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_EQ(box, nullptr);
    if (box != nullptr) {
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    Ending ending = viewer.Wait();
    EXPECT_TRUE(ending.exited && ending.code == 1 &&
                ending.out == "earth.tga : Error while opening file\n")
        << "the viewer " << ending;
}
#endif

// ---------------------------------------------------------------------------
// An SDL failure prints the wrapper's name with SDL's own text.

#if !defined(_WIN32)
// Under qemu-user a big-endian viewer meets the build host's little-endian X
// server on one machine, which no real machine has: images that they share
// (MIT-SHM) reach the server in the viewer's byte order. There the server
// goes without shared memory, so that Xlib converts the images it sends.
bool ForeignByteOrderServer() {
    return !EmulatorWords().empty() && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
}

std::vector<std::string> XvfbCommand(const char* screen) {
    std::vector<std::string> command = {"Xvfb", "-displayfd", "1",   "-screen", "0",
                                        screen, "-nolisten",  "tcp", "-noreset"};
    if (ForeignByteOrderServer()) {
        command.insert(command.end(), {"-extension", "MIT-SHM"});
    }
    return command;
}
#endif

#if defined(_WIN32)
// The tests' windows go to the desktop of the session that runs them.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(const char* screen = nullptr) { (void)screen; }
    const std::string& Name() const { return name; }
    std::string Problem() { return ""; }

  private:
    std::string name = "the desktop";
};
#else
// A virtual X server on a display of its own for one test.
class VirtualDisplay {
  public:
    // `screen` is Xvfb's width x height x depth; a window larger than the
    // screen is cut off.
    explicit VirtualDisplay(const char* screen = "320x240x24")
        : server(XvfbCommand(screen), directory.Path(), {}) {
        const std::string number = server.ReadLine();
        if (!number.empty()) {
            name = ":" + number;
        }
    }
    ~VirtualDisplay() {
        server.Signal(SIGTERM);
        server.Wait();
    }

    // Empty when the server did not start.
    const std::string& Name() const { return name; }
    std::string Problem() {
        std::ostringstream text;
        text << "Xvfb gave no display number; it " << server.Wait();
        return text.str();
    }

  private:
    TempDir directory;
    Child server;
    std::string name;
};
#endif

// A texture height that stands for one row more than the renderer's largest
// texture.
constexpr int32_t kPastLargestTexture = -1;

struct SdlCase {
    const char* name;
    bool underX; // in a virtual X server of its own
    EnvChanges env;
    int32_t width, height; // of the texture
    // SDL, called here as the viewer calls it, must fail first in one of
    // these wrappers, and the viewer must name that one.
    std::vector<std::string> wrappers;
};

#if defined(_WIN32)
// Windows' own video driver on the desktop.
const EnvChanges kUnderX = {{"SDL_VIDEODRIVER", nullptr}, {"SDL_RENDER_DRIVER", nullptr}};
#else
const EnvChanges kUnderX = {{"SDL_VIDEODRIVER", "x11"}, {"SDL_RENDER_DRIVER", nullptr}};
#endif

const SdlCase kSdlCases[] = {
    {"UnknownVideoDriver",
     false,
     {{"SDL_VIDEODRIVER", "no-such-video-driver"}, {"SDL_RENDER_DRIVER", "software"}},
     2,
     2,
     {"CSDL::Init"}},
    // The dummy driver has no accelerated renderer; without a renderer hint
    // from outside, the program asks for one and must report that it got none.
    {"NoAcceleratedRenderer",
     false,
     {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_RENDER_DRIVER", nullptr}},
     2,
     2,
     {"CSDL::CreateRenderer"}},
    // An empty texture makes a window of one pixel (SDL's least) but no
    // framebuffer texture.
    {"ZeroHeightTexture", true, kUnderX, 1, 0, {"CSDL::CreateTexture"}},
    // SDL refuses windows of more than 16384 pixels a side before any texture
    // is asked for, and that is also the largest texture of the OpenGL
    // renderers under Xvfb; a renderer with smaller textures fails at the
    // texture instead.
    {"TallerThanTheLargestTexture",
     true,
     kUnderX,
     1,
     kPastLargestTexture,
     {"CSDL::CreateWindow", "CSDL::CreateTexture"}},
};

// The first failure of the calls that the viewer makes to open an S x S
// screen, made here in this process: the wrapper's name and SDL's text, both
// empty when every call succeeds.
struct SdlFailure {
    std::string wrapper, text;
};

SdlFailure FirstSdlFailure(int32_t size) {
    SdlFailure failure;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) != 0) {
        failure.wrapper = "CSDL::Init";
    } else if ((window = SDL_CreateWindow("Earth", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          size, size, SDL_WINDOW_SHOWN)) == nullptr) {
        failure.wrapper = "CSDL::CreateWindow";
    } else if ((renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED)) == nullptr) {
        failure.wrapper = "CSDL::CreateRenderer";
    } else if ((texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_STATIC, size, size)) == nullptr) {
        failure.wrapper = "CSDL::CreateTexture";
    }
    if (!failure.wrapper.empty()) {
        failure.text = SDL_GetError();
    }
    if (texture != nullptr) {
        SDL_DestroyTexture(texture);
    }
    if (renderer != nullptr) {
        SDL_DestroyRenderer(renderer);
    }
    if (window != nullptr) {
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
    return failure;
}

// The height of the largest texture of the renderer that the viewer gets;
// 0 when there is none or no limit.
int32_t LargestTextureHeight() {
    int32_t height = 0;
    if (SDL_Init(SDL_INIT_VIDEO) == 0) {
        SDL_Window* window = SDL_CreateWindow("Earth", SDL_WINDOWPOS_UNDEFINED,
                                              SDL_WINDOWPOS_UNDEFINED, 1, 1, SDL_WINDOW_SHOWN);
        SDL_Renderer* renderer =
            window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
        SDL_RendererInfo info;
        if (renderer != nullptr && SDL_GetRendererInfo(renderer, &info) == 0) {
            height = info.max_texture_height;
        }
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
    }
    SDL_Quit();
    return height;
}

void PrintTo(const SdlCase& c, std::ostream* out) {
    *out << c.name;
}

class ViewerSdl : public ::testing::TestWithParam<SdlCase> {};

TEST_P(ViewerSdl, ReportsSdlsTextAndExitsWithOne) {
    const SdlCase& c = GetParam();
#if defined(_WIN32)
    if (strcmp(c.name, "NoAcceleratedRenderer") == 0) {
        GTEST_SKIP() << "SDL for Windows finds an accelerated renderer for the dummy driver's "
                        "window too";
    }
#endif
    std::optional<VirtualDisplay> display;
    EnvChanges env = c.env;
    if (c.underX) {
        display.emplace();
        ASSERT_FALSE(display->Name().empty()) << display->Problem();
#if !defined(_WIN32)
        env["DISPLAY"] = display->Name().c_str();
#endif
    }
    int32_t height = c.height;
    SdlFailure failure;
    {
        ScopedEnvironment scoped(env);
        if (height == kPastLargestTexture) {
            const int32_t largest = LargestTextureHeight();
            ASSERT_GT(largest, 0) << "the renderer sets no limit to its textures";
            height = largest + 1;
        }
        failure = FirstSdlFailure(height);
    }
    ASSERT_TRUE(std::find(c.wrappers.begin(), c.wrappers.end(), failure.wrapper) !=
                c.wrappers.end())
        << "SDL does not fail so in this environment"
        << (failure.wrapper.empty() ? "" : ", but in " + failure.wrapper + ": " + failure.text);
    TempDir dir;
    dir.Write("earth.tga",
              TgaFile(c.width, height,
                      std::vector<CColor>(size_t(c.width) * size_t(height), CColor(10, 20, 30))));

    Ending ending = RunViewer(dir.Path(), env);
    const std::string expected = "Error in " + failure.wrapper + " : " + failure.text + "\n";
    EXPECT_TRUE(ending.exited && ending.code == 1 && ending.out == expected)
        << "expected status 1 and \"" << expected << "\"; the viewer " << ending;
}

INSTANTIATE_TEST_SUITE_P(Failures, ViewerSdl, ::testing::ValuesIn(kSdlCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A working viewer runs until it is asked to quit, then exits 0 silently,
// whatever its arguments, and writes nothing where it runs.

struct RunCase {
    const char* name;
    bool shippedTexture; // false: a 2 x 2 texture in a fresh directory
    std::vector<std::string> args;
    EnvChanges env = {}; // over the headless drivers
};

// No display at all: a console, or SSH without forwarding.
const EnvChanges kNoDisplay = {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}};

const RunCase kRunCases[] = {
    {"NoArguments", false, {}},
    {"OddArguments",
     false,
     {"--help", "-h", "", "earth.tga", "missing.tga", "%s%s%n", "../../..", "--width=-1",
      std::string(5000, 'x'), "\xff\xfe"}},
    {"ShippedTexture", true, {}},
    // Drivers that show nothing still run when they are asked for by name.
    {"DummyAskedWithoutDisplay", false, {}, kNoDisplay},
    {"OffscreenAskedWithoutDisplay",
     false,
     {},
     {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", "offscreen"}}},
};

void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.name;
}

class ViewerRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(ViewerRun, RunsUntilTerminatedThenExitsWithZero) {
    if (!EmulatorWords().empty()) {
        GTEST_SKIP() << "qemu-user catches every signal itself, so when SDL takes over SIGTERM "
                        "cannot be seen from outside";
    }
    const RunCase& c = GetParam();
#if defined(_WIN32)
    if (!c.env.empty()) {
        GTEST_SKIP() << "on Windows the close request reaches a program through its window, "
                        "which the dummy and offscreen drivers do not make";
    }
#endif
    TempDir temp;
    std::string directory = temp.Path();
    if (c.shippedTexture) {
        directory = std::string(EARTH_SOURCE_DIR) + "/assets";
    } else {
        temp.Write("earth.tga", TgaFile(2, 2, kTwoByTwo));
    }
    const std::map<std::string, Bytes> before = Snapshot(directory);

#if defined(_WIN32)
    EnvChanges env = kUnderX; // a window to close
#else
    EnvChanges env = kHeadless;
#endif
    for (const auto& [name, value] : c.env) {
        env[name] = value;
    }
    Child viewer(ViewerCommand(EARTH_BINARY, c.args), directory, env);
    ASSERT_TRUE(WaitUntilCatching(viewer, SIGTERM))
        << "SDL never took over SIGTERM; the viewer " << viewer.Wait();
    // Up and running: it must stay so until asked to quit.
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_TRUE(viewer.Running()) << "the viewer ended on its own: " << viewer.Wait();

    viewer.Signal(SIGTERM);
    Ending ending = viewer.Wait();
    EXPECT_TRUE(ending.exited && ending.code == 0 && ending.out.empty())
        << "expected status 0 and no output; the viewer " << ending;
    EXPECT_TRUE(Snapshot(directory) == before) << "the working directory changed";
}

INSTANTIATE_TEST_SUITE_P(Runs, ViewerRun, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Without a display SDL would fall back to a driver that shows nothing; the
// viewer says so and ends instead of running unseen.

struct NoDisplayCase {
    const char* name;
    EnvChanges env;
};

const NoDisplayCase kNoDisplayCases[] = {
    {"NoVariables", kNoDisplay},
    // An X server that has gone, as after SSH with stale forwarding.
    {"DisplayWithoutServer", {{"DISPLAY", ":64999"}, {"WAYLAND_DISPLAY", nullptr}}},
};

void PrintTo(const NoDisplayCase& c, std::ostream* out) {
    *out << c.name;
}

class ViewerWithoutDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(ViewerWithoutDisplay, SaysSoAndExitsWithOne) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows always has its desktop, so SDL never falls back there to a driver "
                    "that shows nothing";
#endif
    const NoDisplayCase& c = GetParam();
    TempDir dir;
    dir.Write("earth.tga", TgaFile(2, 2, kTwoByTwo));
    TempDir runtime; // a session's folder, without a compositor in it
    EnvChanges env = c.env;
    env["SDL_VIDEODRIVER"] = nullptr;
    env["SDL_RENDER_DRIVER"] = nullptr;
    env["XDG_RUNTIME_DIR"] = runtime.Path().c_str();
    Ending ending = RunViewer(dir.Path(), env);
    const std::string expected = "Error in CSDL::Init : No display found (check DISPLAY or "
                                 "WAYLAND_DISPLAY, or set SDL_VIDEODRIVER)\n";
    EXPECT_TRUE(ending.exited && ending.code == 1 && ending.out == expected)
        << "expected status 1 and \"" << expected << "\"; the viewer " << ending;
}

INSTANTIATE_TEST_SUITE_P(Environments, ViewerWithoutDisplay, ::testing::ValuesIn(kNoDisplayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The shipped texture reads as an independent decoder reads it, has the height
// of the 1024 x 1024 window, and is the right way up.

// Mean grey level of rows first..last-1.
double MeanLevel(const CColor* pixels, int32_t width, int32_t first, int32_t last) {
    double sum = 0;
    for (size_t k = size_t(first) * size_t(width); k < size_t(last) * size_t(width); ++k) {
        sum += (pixels[k].red + pixels[k].green + pixels[k].blue) / 3.0;
    }
    return sum / (double(last - first) * width);
}

TEST(ShippedTexture, LoadsUprightAsAnotherDecoderReadsIt) {
    const std::string path = std::string(EARTH_SOURCE_DIR) + "/assets/earth.tga";
    int stbWidth = 0, stbHeight = 0, channels = 0;
    stbi_uc* reference = stbi_load(path.c_str(), &stbWidth, &stbHeight, &channels, 4);
    ASSERT_NE(reference, nullptr) << "stb_image cannot read " << path;
    int32_t width = 0, height = 0;
    CColor* pixels = g_tga.Load(path.c_str(), &width, &height);

    EXPECT_EQ(width, 2048);
    EXPECT_EQ(height, 1024);
    ASSERT_TRUE(width == stbWidth && height == stbHeight);
    size_t differing = 0;
    for (size_t k = 0; k < size_t(width) * size_t(height); ++k) {
        const stbi_uc* rgba = reference + 4 * k;
        if (pixels[k] != CColor(rgba[0], rgba[1], rgba[2], rgba[3])) {
            ++differing;
        }
    }
    EXPECT_EQ(differing, 0u) << "pixels that differ from stb_image's";
    // Both decoders agree on a file that stores the picture upside down, so
    // look at the picture: the ice of Antarctica fills the rows from 68 to 77
    // degrees south, while the same band in the north is mostly sea and land.
    EXPECT_GT(MeanLevel(pixels, width, 900, 950), 230.0) << "no ice sheet near the bottom";
    EXPECT_LT(MeanLevel(pixels, width, 74, 124), 160.0) << "ice near the top";
    delete[] pixels;
    stbi_image_free(reference);
}

// ---------------------------------------------------------------------------
// The real window under a virtual X server shows exactly the projection.

struct Capture {
    int32_t width = 0, height = 0;
    std::vector<CColor> pixels;
    std::string problem; // empty when the dump was understood
};

#if defined(_WIN32)
// The client area of `window` as the desktop shows it, read back through GDI.
Capture CaptureWindow(HWND window) {
    Capture capture;
    RECT area;
    if (!GetClientRect(window, &area)) {
        capture.problem = "the window has gone";
        return capture;
    }
    capture.width = int32_t(area.right);
    capture.height = int32_t(area.bottom);
    HDC source = GetDC(window);
    HDC copy = CreateCompatibleDC(source);
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = capture.width;
    format.bmiHeader.biHeight = -capture.height; // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(copy, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) {
        capture.problem = "no bitmap for the capture";
    } else {
        HGDIOBJ old = SelectObject(copy, bitmap);
        if (!BitBlt(copy, 0, 0, capture.width, capture.height, source, 0, 0, SRCCOPY)) {
            capture.problem = "BitBlt failed";
        }
        GdiFlush();
        const uint32_t* pixels = static_cast<const uint32_t*>(bits);
        for (size_t k = 0; k < size_t(capture.width) * size_t(capture.height); ++k) {
            capture.pixels.push_back(CColor(0xFF000000 | (pixels[k] & 0xFFFFFF)));
        }
        SelectObject(copy, old);
        DeleteObject(bitmap);
    }
    DeleteDC(copy);
    ReleaseDC(window, source);
    return capture;
}
#else
uint32_t BigEndian32(const std::string& data, size_t offset) {
    return uint32_t(uint8_t(data[offset])) << 24 | uint32_t(uint8_t(data[offset + 1])) << 16 |
           uint32_t(uint8_t(data[offset + 2])) << 8 | uint32_t(uint8_t(data[offset + 3]));
}

// Reads an XWD window dump: a header of big-endian 32-bit fields, the window
// name, a colour table, then rows of pixels in the header's byte order.
Capture ParseXwd(const std::string& data) {
    enum Field {
        kHeaderSize,
        kVersion,
        kFormat,
        kDepth,
        kPixmapWidth,
        kPixmapHeight,
        kXOffset,
        kByteOrder,
        kBitmapUnit,
        kBitmapBitOrder,
        kBitmapPad,
        kBitsPerPixel,
        kBytesPerLine,
        kVisualClass,
        kRedMask,
        kGreenMask,
        kBlueMask,
        kBitsPerRgb,
        kColormapEntries,
        kColors,
        kWindowWidth,
        kWindowHeight,
        kWindowX,
        kWindowY,
        kBorderWidth,
        kFieldCount
    };
    Capture capture;
    if (data.size() < size_t(kFieldCount) * 4) {
        capture.problem = "the dump is shorter than its header";
        return capture;
    }
    uint32_t field[kFieldCount];
    for (int k = 0; k < kFieldCount; ++k) {
        field[k] = BigEndian32(data, size_t(k) * 4);
    }
    const uint32_t bytesPerPixel = field[kBitsPerPixel] / 8;
    std::ostringstream layout;
    layout << "version " << field[kVersion] << ", format " << field[kFormat] << ", "
           << field[kBitsPerPixel] << " bits per pixel, byte order " << field[kByteOrder]
           << ", masks " << std::hex << field[kRedMask] << " " << field[kGreenMask] << " "
           << field[kBlueMask];
    if (field[kVersion] != 7 || field[kFormat] != 2 /* ZPixmap */ ||
        (field[kBitsPerPixel] != 24 && field[kBitsPerPixel] != 32) || field[kByteOrder] > 1 ||
        field[kRedMask] != 0xFF0000 || field[kGreenMask] != 0xFF00 || field[kBlueMask] != 0xFF) {
        capture.problem = "unexpected pixel layout: " + layout.str();
        return capture;
    }
    const uint64_t start = uint64_t(field[kHeaderSize]) + uint64_t(field[kColors]) * 12;
    const uint64_t width = field[kPixmapWidth], height = field[kPixmapHeight];
    if (width * bytesPerPixel > field[kBytesPerLine] ||
        start + uint64_t(field[kBytesPerLine]) * height > data.size()) {
        capture.problem = "the pixels do not fit in the dump: " + layout.str();
        return capture;
    }
    capture.width = int32_t(field[kWindowWidth]);
    capture.height = int32_t(field[kWindowHeight]);
    if (width != field[kWindowWidth] || height != field[kWindowHeight]) {
        capture.problem = "the dump does not cover the window";
        return capture;
    }
    for (uint64_t y = 0; y < height; ++y) {
        for (uint64_t x = 0; x < width; ++x) {
            const size_t at = size_t(start + y * field[kBytesPerLine] + x * bytesPerPixel);
            uint32_t value = 0;
            for (uint32_t k = 0; k < bytesPerPixel; ++k) {
                const uint32_t byte = uint8_t(data[at + k]);
                value |= field[kByteOrder] == 0 ? byte << (8 * k)
                                                : byte << (8 * (bytesPerPixel - 1 - k));
            }
            capture.pixels.push_back(CColor(0xFF000000 | (value & 0xFFFFFF)));
        }
    }
    return capture;
}
#endif

// What the viewer should show for `texture`, through the table worked out
// from its definition rather than by the viewer's own code.
std::vector<CColor> Projected(const std::vector<CColor>& texture, int32_t width, int32_t height) {
    const std::vector<TexCoord> table = ReferenceProjection(height, width);
    std::vector<CColor> view;
    view.reserve(table.size());
    for (const TexCoord& e : table) {
        view.push_back(texture[size_t(width) * e.row + e.column]);
    }
    return view;
}

// Why two pictures differ, for the failure message.
std::string Difference(const Capture& capture, int32_t size, const std::vector<CColor>& expected) {
    if (!capture.problem.empty()) {
        return capture.problem;
    }
    if (capture.width != size || capture.height != size) {
        return "the window is " + std::to_string(capture.width) + " x " +
               std::to_string(capture.height);
    }
    size_t count = 0, first = 0;
    for (size_t k = expected.size(); k-- > 0;) {
        if (capture.pixels[k] != expected[k]) {
            ++count;
            first = k;
        }
    }
    if (count == 0) {
        return "";
    }
    std::ostringstream text;
    text << count << " pixels differ, the first at (" << first % size_t(capture.width) << ", "
         << first / size_t(capture.width) << "): expected "
         << ::testing::PrintToString(expected[first]) << ", shown "
         << ::testing::PrintToString(capture.pixels[first]);
    return text.str();
}

// Why the window tests, which end the viewer with SIGTERM, cannot run here,
// or null. qemu-user for i386 corrupts the heap of a program that a signal
// reaches (glibc aborts in about one run in three); the same binary run in
// this kernel's own 32-bit mode ends cleanly.
const char* NoCleanEndBySignal() {
#if defined(EARTH_EMULATOR) && defined(__i386__)
    return "qemu-user for i386 corrupts the heap of a program that SIGTERM reaches";
#else
    return nullptr;
#endif
}

// The environment of a viewer with a real window on `display`. Under
// qemu-user OpenGL would run the target's Mesa in the emulator too, which is
// not under test (on i386 it hangs or crashes at exit, and a big-endian Mesa
// shares its images in its own byte order): the viewer draws there with SDL's
// software renderer into SDL's own framebuffer.
EnvChanges WindowEnvironment(const std::string& display) {
#if defined(_WIN32)
    (void)display;
    return kUnderX;
#endif
    EnvChanges env = {
        {"DISPLAY", display.c_str()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_RENDER_DRIVER", nullptr}};
    if (!EmulatorWords().empty()) {
        env["SDL_RENDER_DRIVER"] = "software";
        env["SDL_FRAMEBUFFER_ACCELERATION"] = "0";
    }
    return env;
}

// Starts `binary` in `directory` under a virtual X server of its own and
// expects its window to show `expected`, `size` pixels a side, then to exit
// with 0 and no output when asked to quit.
void ExpectWindowShows(const std::string& binary, const std::string& directory, int32_t size,
                       const std::vector<CColor>& expected) {
    if (const char* reason = NoCleanEndBySignal()) {
        GTEST_SKIP() << reason;
    }
    VirtualDisplay server("1280x1280x24");
    ASSERT_FALSE(server.Name().empty()) << server.Problem();
    const std::string display = server.Name();

    Child viewer(ViewerCommand(binary), directory, WindowEnvironment(display));

    // The window shows up and is drawn some time after start; look until it
    // shows the picture.
    std::string difference = "no window named Earth";
    const Clock::time_point deadline = Clock::now() + kTimeout;
    while (!difference.empty() && viewer.Running() && Clock::now() < deadline) {
#if defined(_WIN32)
        if (HWND window = WindowOf(viewer)) {
            difference = Difference(CaptureWindow(window), size, expected);
        }
#else
        Child dump({"xwd", "-display", display, "-name", "Earth", "-silent"}, "/", {});
        Ending ending = dump.Wait();
        if (ending.exited && ending.code == 0) {
            difference = Difference(ParseXwd(ending.out), size, expected);
        }
#endif
        if (!difference.empty()) {
            std::this_thread::sleep_for(milliseconds(50));
        }
    }
    EXPECT_EQ(difference, "") << "the window does not show the projection";

    viewer.Signal(SIGTERM);
    Ending ending = viewer.Wait();
    EXPECT_TRUE(ending.exited && ending.code == 0 && ending.out.empty())
        << "expected status 0 and no output; the viewer " << ending;
}

TEST(ViewerWindow, ShowsTheProjectedTextureUnderX) {
    // Every texel distinct, and opaque: the texture is blended onto the window.
    const int32_t width = 64, height = 32;
    std::vector<CColor> texture;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            texture.push_back(CColor(uint8_t(x * 4), uint8_t(y * 8), uint8_t(255 - x - y), 255));
        }
    }
    TempDir dir;
    dir.Write("earth.tga", TgaFile(width, height, texture));
    ExpectWindowShows(EARTH_BINARY, dir.Path(), height, Projected(texture, width, height));
}

// The shipped texture in its folder. EARTH_VIEWER_BINARY and
// EARTH_VIEWER_DATA name another viewer and data folder, so that the package
// test can check an installed copy the same way.
TEST(ViewerWindow, ShowsTheShippedGlobeUnderX) {
    const char* binary = getenv("EARTH_VIEWER_BINARY");
    const char* data = getenv("EARTH_VIEWER_DATA");
    const std::string directory = data ? data : std::string(EARTH_SOURCE_DIR) + "/assets";
    int32_t width = 0, height = 0;
    CColor* pixels = g_tga.Load((directory + "/earth.tga").c_str(), &width, &height);
    const std::vector<CColor> texture(pixels, pixels + size_t(width) * size_t(height));
    delete[] pixels;
    ExpectWindowShows(binary ? binary : EARTH_BINARY, directory, height,
                      Projected(texture, width, height));
}

#if EARTH_HAVE_XLIB || defined(_WIN32)
// ---------------------------------------------------------------------------
// Closing the window ends the viewer within a few frames, however many mouse
// motions came before the close request.

#if defined(_WIN32)
// The viewer's window seen from the test through Windows' own calls: the
// pointer moved over it, and a mark painted on it that the next frame covers.
class FrameWatch {
  public:
    explicit FrameWatch(const Child& viewer) : viewer(viewer) {}

    bool Connected() const { return true; }
    bool Found() const { return window != nullptr; }

    bool Find(const char* name) {
        (void)name; // the viewer's own window
        window = WindowOf(viewer);
        return window != nullptr;
    }

    void MovePointer(int32_t x, int32_t y) {
        POINT point = {x, y};
        if (Found() && ClientToScreen(window, &point)) {
            SetCursorPos(point.x, point.y);
        }
    }
    void Sync() {}

    void Mark() {
        if (!Found()) {
            return;
        }
        HDC context = GetDC(window);
        marked = SetPixel(context, 0, 0, kMark) == kMark;
        ReleaseDC(window, context);
    }
    // A window that is gone or hidden (SDL hides it first when it destroys
    // it) is forgotten, as under X.
    bool Covered() {
        if (!IsWindowVisible(window)) {
            window = nullptr;
            return false;
        }
        if (!marked) {
            return false;
        }
        HDC context = GetDC(window);
        const COLORREF pixel = context != nullptr ? GetPixel(context, 0, 0) : CLR_INVALID;
        if (context != nullptr) {
            ReleaseDC(window, context);
        }
        if (pixel == CLR_INVALID) {
            window = nullptr;
            return false;
        }
        return pixel != kMark;
    }

  private:
    // A colour that the test texture does not hold.
    static constexpr COLORREF kMark = RGB(255, 0, 255);
    const Child& viewer;
    HWND window = nullptr;
    bool marked = false;
};
#else
// An X client of the test's own on the viewer's display: it moves the pointer
// over the viewer's window and sees each frame that the viewer presents.
class FrameWatch {
  public:
    explicit FrameWatch(const std::string& display)
        : connection(XOpenDisplay(display.c_str())), previous(XSetErrorHandler(IgnoreErrors)) {}
    ~FrameWatch() {
        if (gc != nullptr) {
            XFreeGC(connection, gc);
        }
        if (connection != nullptr) {
            XCloseDisplay(connection);
        }
        XSetErrorHandler(previous);
    }
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

    bool Connected() const { return connection != nullptr; }

    bool Found() const { return window != 0; }

    // Looks for the top-level window named `name`; true once found.
    bool Find(const char* name) {
        Window root = DefaultRootWindow(connection), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(connection, root, &root, &parent, &children, &count) == 0) {
            return false;
        }
        for (unsigned k = 0; k < count && window == 0; ++k) {
            char* title = nullptr;
            if (XFetchName(connection, children[k], &title) != 0 && title != nullptr) {
                if (strcmp(title, name) == 0) {
                    window = children[k];
                }
                XFree(title);
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (window != 0) {
            gc = XCreateGC(connection, window, 0, nullptr);
            XSetForeground(connection, gc, kMark);
        }
        return window != 0;
    }

    void MovePointer(int32_t x, int32_t y) {
        if (!Found()) {
            return;
        }
        XWarpPointer(connection, 0, window, 0, 0, 0, 0, x, y);
    }
    void Sync() { XSync(connection, False); }

    // Paints over the window's top-left pixel; the next frame covers it.
    void Mark() {
        if (!Found()) {
            return;
        }
        XFillRectangle(connection, window, gc, 0, 0, 1, 1);
        Sync();
    }
    // True when a frame has covered the mark since it was painted. A window
    // that is gone is forgotten: SDL replaces its first window when the
    // renderer needs another kind, so the one found may not be the last.
    bool Covered() {
        XImage* image = XGetImage(connection, window, 0, 0, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            Forget();
            return false;
        }
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel != kMark;
    }

  private:
    static int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

    void Forget() {
        if (gc != nullptr) {
            XFreeGC(connection, gc);
            gc = nullptr;
        }
        window = 0;
    }

    // A colour that the test texture does not hold.
    static constexpr unsigned long kMark = 0xFF00FF;
    Display* connection;
    XErrorHandler previous;
    Window window = 0;
    GC gc = nullptr;
};
#endif

TEST(ViewerWindow, ClosesWithinFramesOfAFloodOfMotions) {
    if (const char* reason = NoCleanEndBySignal()) {
        GTEST_SKIP() << reason;
    }
    VirtualDisplay server("1280x1280x24");
    ASSERT_FALSE(server.Name().empty()) << server.Problem();
    const std::string display = server.Name();
    const int32_t size = 32;
    TempDir dir;
    dir.Write(
        "earth.tga",
        TgaFile(2 * size, size, std::vector<CColor>(size_t(2 * size * size), CColor(10, 20, 30))));
    Child viewer(ViewerCommand(EARTH_BINARY), dir.Path(), WindowEnvironment(display));
#if defined(_WIN32)
    FrameWatch watch(viewer);
#else
    FrameWatch watch(display);
#endif
    ASSERT_TRUE(watch.Connected()) << "cannot open " << display;

    // Up: the window exists and frames cover the mark.
    const Clock::time_point deadline = Clock::now() + kTimeout;
    bool drawing = false;
    while (viewer.Running() && !drawing && Clock::now() < deadline) {
        if (!watch.Found()) {
            if (watch.Find("Earth")) {
                watch.Mark();
            } else {
                std::this_thread::sleep_for(milliseconds(20));
            }
        } else if (!(drawing = watch.Covered())) {
            std::this_thread::sleep_for(milliseconds(1));
        }
    }
    ASSERT_TRUE(drawing) << "no frame covered the window; the viewer " << viewer.Wait();

    // Thousands of motions, each to another point of the window, then the
    // close request while the mouse keeps moving.
    int32_t point = 0;
    auto move = [&](int32_t count) {
        for (int32_t k = 0; k < count; ++k, ++point) {
            watch.MovePointer(point % size, point / size % size);
        }
        watch.Sync();
    };
    move(3000);
    viewer.Signal(SIGTERM);

    // Counted until the viewer has ended, or has drawn too many frames. A
    // loop that took one event a frame would draw thousands. Under Wine on a
    // loaded machine the close request has come a few frames later than on
    // X11 itself (6 frames, twice in a dozen runs).
#if defined(_WIN32)
    constexpr int kFewFrames = 30;
#else
    constexpr int kFewFrames = 5;
#endif
    int frames = 0;
    watch.Mark();
    while (viewer.Running() && frames <= kFewFrames && Clock::now() < deadline + kTimeout) {
        move(5);
        if (watch.Covered()) {
            ++frames;
            watch.Mark();
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    const bool ended = !viewer.Running();
    ::testing::Test::RecordProperty("frames_after_close", frames);
    EXPECT_TRUE(ended) << "still running after " << frames << " frames";
    Ending ending = viewer.Wait();
    EXPECT_TRUE(ending.exited && ending.code == 0 && ending.out.empty())
        << "expected status 0 and no output; the viewer " << ending;
}

#endif
} // namespace
