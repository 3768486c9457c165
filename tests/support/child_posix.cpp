/*
 * Runs programs and test functions in child processes on POSIX, through fork, pipes and poll, and
 * gathers what they write. A Child forks and execs its program with each output stream on its own
 * pipe; Collect moves waiting bytes into the object's text, while Running and Kill reap the
 * process and Describe reads the stored wait status. These methods share the Process record, whose
 * reaped flag keeps a pid from being signalled or waited for once the system may have reused it.
 * RunInChild stands apart: it forks without exec and reads both streams from one pipe.
 */
#include "support/child.h"
#include "support/helpers.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A pid of -1 means nothing was started and a descriptor of -1 means a closed pipe; status holds a
// result only once reaped is true.
struct Child::Process {
    pid_t pid = -1;
    int outFd = -1, errFd = -1;
    bool reaped = false;
    int status = 0;
};

namespace {

// The pointers lead into the given strings, which must stay alive and unchanged until exec has
// used them.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (std::string& text : strings) {
        result.push_back(text.data());
    }
    // exec finds the end of both arrays by this null.
    result.push_back(nullptr);
    return result;
}

void CloseFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

} // namespace

Child::Child(const std::vector<std::string>& argv, const std::string& directory,
             const EnvChanges& env)
    : process(std::make_unique<Process>()) {
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = ChildEnvironment(env);
    std::vector<char*> args = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);
    // Made before the fork: the child may only make async-signal-safe calls.
    const std::string failure = "cannot start " + argv[0] + "\n";
    int outPipe[2], errPipe[2];
    // The flag closes these descriptors at exec, but dup2's copies do not inherit it, so the
    // program keeps just its standard streams.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << strerror(errno);
        return;
    }
    process->pid = fork();
    if (process->pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        if (chdir(directory.c_str()) == 0) {
            execvpe(args[0], args.data(), envp.data());
        }
        // Reached only when chdir or exec failed; standard error is already the pipe, so the
        // parent reads this as the child's text.
        ssize_t ignored = write(STDERR_FILENO, failure.data(), failure.size());
        (void)ignored;
        _exit(127);
    }
    // While the parent held a write end, its reads would never see the end of the pipe.
    close(outPipe[1]);
    close(errPipe[1]);
    process->outFd = outPipe[0];
    process->errFd = errPipe[0];
    if (process->pid < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
    }
}

Child::~Child() {
    Kill();
    CloseFd(process->outFd);
    CloseFd(process->errFd);
}

int64_t Child::Pid() const {
    return process->pid;
}

bool Child::Running() {
    Process& p = *process;
    // WNOHANG makes waitpid return 0 for a child still running, so this never blocks.
    if (p.pid > 0 && !p.reaped && waitpid(p.pid, &p.status, WNOHANG) == p.pid) {
        p.reaped = true;
    }
    return p.pid > 0 && !p.reaped;
}

void Child::RequestClose() {
    if (Running()) {
        kill(process->pid, SIGTERM);
    }
}

void Child::Kill() {
    Process& p = *process;
    if (p.pid > 0 && !p.reaped) {
        kill(p.pid, SIGKILL);
        waitpid(p.pid, &p.status, 0);
        p.reaped = true;
    }
}

void Child::Collect(milliseconds wait) {
    Process& p = *process;
    // poll skips an entry with a negative descriptor and leaves its revents 0, so a closed pipe
    // needs no special case.
    pollfd fds[2] = {{p.outFd, POLLIN, 0}, {p.errFd, POLLIN, 0}};
    if (poll(fds, 2, int(wait.count())) <= 0) {
        return;
    }
    int* fd[2] = {&p.outFd, &p.errFd};
    std::string* text[2] = {&out, &err};
    for (int k = 0; k < 2; ++k) {
        if (fds[k].fd < 0 || fds[k].revents == 0) {
            continue;
        }
        char buffer[4096];
        // A hang-up without data also gets here; read then returns 0 and the pipe is closed below.
        ssize_t count = read(*fd[k], buffer, sizeof buffer);
        if (count > 0) {
            text[k]->append(buffer, size_t(count));
        } else {
            CloseFd(*fd[k]);
        }
    }
}

bool Child::OutputOpen() const {
    return process->outFd >= 0;
}

bool Child::AnyPipeOpen() const {
    return process->outFd >= 0 || process->errFd >= 0;
}

void Child::Describe(Ending& ending) const {
    const Process& p = *process;
    ending.exited = p.reaped && WIFEXITED(p.status);
    // An exit with 3 gives 3 and a death by SIGKILL gives 9; exited tells the two kinds apart.
    ending.code = !p.reaped ? -1 : WIFEXITED(p.status) ? WEXITSTATUS(p.status) : WTERMSIG(p.status);
}

std::string Child::Text(std::string text) {
    return text;
}

// SDL turns SIGTERM into its quit event only once its video subsystem is up.
bool WaitUntilClosable(Child& child) {
    const Clock::time_point deadline = Clock::now() + kTimeout;
    const std::string statusPath = "/proc/" + std::to_string(child.Pid()) + "/status";
    while (child.Running() && Clock::now() < deadline) {
        std::ifstream status(statusPath);
        std::string line;
        while (std::getline(status, line)) {
            // SigCgt is a hexadecimal mask with signal n at bit n - 1: SIGTERM is 15, so a mask of
            // 4000 has its bit 14 set and means a handler is installed.
            if (line.rfind("SigCgt:", 0) == 0 &&
                (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
}

// The function runs in a fork of this process, which needs no registry; the
// lookup keeps the two platforms' calls the same.
Outcome RunInChild(const char* name, const std::string& argument) {
    const ChildFunction function = FindChildFunction(name);
    if (function == nullptr) {
        ADD_FAILURE() << "no child function " << name;
        return {-1, "", 0};
    }
    // Output still buffered would be written by both processes.
    if (fflush(stdout) != 0) {
        ADD_FAILURE() << "fflush failed";
        return {-1, "", 0};
    }
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {-1, "", 0};
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        function(argument.c_str());
        // _exit skips the exit handlers and buffers copied from the parent, so the function's own
        // output has to be flushed first.
        _exit(fflush(stdout) == 0 ? 0 : 127);
    }
    close(fds[1]);
    std::string output;
    char buffer[4096];
    ssize_t got;
    // Read to the end before waiting: a child that had filled the pipe would block in write and
    // never exit.
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, size_t(got));
    }
    close(fds[0]);
    int wstatus = 0;
    struct rusage usage {};
    wait4(pid, &wstatus, 0, &usage);
    // A child ended by signal 11 gives 139.
    int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return {status, output, usage.ru_maxrss};
}

// The child is a fork, which runs the function itself.
void RunChildFunctionIfAsked() {}

// A death test's child is a fork too, whose TempDir objects are its
// parent's.
std::string InheritedTempDir() {
    return "";
}

void NoteTempDir(const std::string& path) {
    (void)path;
}
