#pragma once

#include "support/helpers.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Every wait on a child is bounded by this; a child still running then is
// killed and the test fails. It only catches a hang: under Wine on two busy
// cores a viewer's start, first frames and close take several seconds.
constexpr std::chrono::seconds kTimeout(30);

// How a child ended, with everything it wrote.
struct Ending {
    bool exited = false; // false: ended by a signal, or killed after the timeout
    int code = -1;       // the exit status, or the signal number
    bool timedOut = false;
    std::string out, err;
};

std::ostream& operator<<(std::ostream& stream, const Ending& ending);

// The test's environment with `changes` made, as NAME=value entries.
std::vector<std::string> ChildEnvironment(const EnvChanges& changes);
// The same as one block, as Windows' CreateProcess takes it: each entry ended
// by a NUL, and a NUL after the last.
std::string ChildEnvironmentBlock(const EnvChanges& changes);

// A child process with its standard output and standard error on pipes. A
// child still running when the object goes is killed and reaped, so that a
// failed assertion never leaves a process behind. Text from a Windows child
// has its CR LF line ends made LF.
class Child {
  public:
    // Starts `argv` in `directory` with the test's environment changed by
    // `env`.
    Child(const std::vector<std::string>& argv, const std::string& directory,
          const EnvChanges& env);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int64_t Pid() const;
    bool Running();

    // The next line of standard output, without its line end; empty when
    // none came within the timeout.
    std::string ReadLine();

    // Collects the output until the child has ended; kills it after the
    // timeout.
    Ending Wait();

    // What a user's close does: SIGTERM on POSIX, WM_CLOSE to the child's
    // windows on Windows.
    void RequestClose();

    // Ends the child at once and reaps it.
    void Kill();

  private:
    // The platform's handles and state.
    struct Process;

    // Reads what is waiting on the pipes, waiting up to `wait` for it;
    // closes a pipe at its end.
    void Collect(std::chrono::milliseconds wait);
    bool OutputOpen() const;
    bool AnyPipeOpen() const;
    // Sets how the child ended, once it has.
    void Describe(Ending& ending) const;
    // The child's text with the platform's line ends made LF.
    static std::string Text(std::string text);

    std::unique_ptr<Process> process;
    std::string out, err;
};

// Waits until a close request would reach the program's own handling, and
// is true then: on POSIX once SDL has taken over SIGTERM (before that the
// signal would just kill it), on Windows once it has a window. False when
// the child ended or the timeout passed first.
bool WaitUntilClosable(Child& child);

// A function of the test program run in a child process, for what may crash
// or end the process: it writes to standard output or standard error, which
// the parent gets as one, and may exit; the child exits with 0 when it
// returns.
using ChildFunction = void (*)(const char* argument);

// How a child function's run ended.
struct Outcome {
    int status; // exit status, or 128 + signal
    std::string output;
    long peakKilobytes; // the child's largest resident set
};

// Makes `function` known as `name` to RunInChild. Called during static
// initialisation, so that a child that is the program started again (there
// is no fork on Windows) knows it too.
bool RegisterChildFunction(const char* name, ChildFunction function);

// Runs the function registered as `name` with `argument` in a child process.
Outcome RunInChild(const char* name, const std::string& argument);

// In a child that RunInChild started as the program again, runs the
// function and exits; otherwise returns. The test main calls it first.
void RunChildFunctionIfAsked();

// The function registered as `name`, or null.
ChildFunction FindChildFunction(const std::string& name);

// Where nothing forks (node), a check that ends its process runs in a second
// process that runs the test again up to it (support/exit_check_web.h); a
// TempDir there is the folder the first process made in the same place,
// which the second uses and leaves. Empty elsewhere, and in the first
// process. (A Windows death test's TempDir finds its parent's folder by its
// name, helpers_windows.cpp.)
std::string InheritedTempDir();
// Notes a folder that a TempDir made, for such a second process.
void NoteTempDir(const std::string& path);
