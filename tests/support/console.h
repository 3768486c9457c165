#pragma once

// A program started as the desktop (Explorer, a shortcut) starts a console
// program, in a console of its own, and the message boxes a process shows:
// Windows' own. Where the host has neither (NoConsoleOfItsOwn() in
// support/host.h says why), a ConsoleChild does not start, its Problem()
// saying so, and no box is ever found.

#include "support/helpers.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The bound on every wait for a child in a console of its own: under Wine
// such a console is a process and a window of its own, and on a loaded
// machine the first of a session has taken over ten seconds to come up.
constexpr std::chrono::seconds kConsoleTimeout(60);

// A function of this test program (see RegisterChildFunction in
// support/child.h) with its argument, for a child that is the program
// started again.
struct ChildFunctionCall {
    const char* name;
    std::string argument;
};

// A child in a new console, with that console's standard handles. Killed if
// still running when the object goes.
class ConsoleChild {
  public:
    // `arguments` as they stand on the command line after the program.
    ConsoleChild(const std::string& binary, const std::string& arguments,
                 const std::string& directory, const EnvChanges& env);
    // This test program again, running `call`'s function, which ends the
    // child (status 0 when it returns).
    ConsoleChild(const ChildFunctionCall& call, const std::string& directory,
                 const EnvChanges& env);
    ~ConsoleChild();
    ConsoleChild(const ConsoleChild&) = delete;
    ConsoleChild& operator=(const ConsoleChild&) = delete;

    // Empty when the child started.
    const std::string& Problem() const { return problem; }
    int64_t Pid() const;
    bool Running() const;

    // The exit status, or -1 when the child did not end within the bound (it
    // is then killed).
    int Wait();

  private:
    struct Process;
    std::unique_ptr<Process> process;
    std::string problem;
};

// A prompt or a script, whose console holds its own process too and stays
// open after the program: a ConsoleChild of this test program that starts
// `binary` in its own console and ends with the program's status; 2 when it
// could not start it, 3 when it did not end within the bound. What its
// console then shows is left in kConsoleText in its folder.
ChildFunctionCall PromptRunning(const std::string& binary);
constexpr const char* kConsoleText = "console.txt";

// The desktop (Explorer, a shortcut) starting a window program: a
// ConsoleChild of this test program that gives up its console and starts
// `binary` as Explorer does, with neither a console nor standard handles,
// and ends with the program's status (2 and 3 as above).
ChildFunctionCall DesktopStarting(const std::string& binary);

// A message box: the system's dialog, its title and the text of its static
// controls, one per line. `window` is null when there is none.
struct MessageBoxFound {
    void* window = nullptr;
    std::string title, text;
};

// The visible message box of process `pid`, if it shows one now.
MessageBoxFound MessageBoxOf(int64_t pid);
// A visible message box titled `title`, whichever process shows it.
MessageBoxFound MessageBoxTitled(const char* title);
// Presses the box's OK, as a user does.
void Dismiss(const MessageBoxFound& box);

// Waits for the box of `child`, expects it titled `title` with each of
// `lines` in its text, dismisses it as a user does, and expects the child
// then to end with status 1, showing no other box.
void ExpectFatalBox(ConsoleChild& child, const std::string& title,
                    const std::vector<std::string>& lines);
// The same for a box titled `title` of whichever process, while `parent`
// (which started that process) runs.
void ExpectFatalBoxTitled(ConsoleChild& parent, const std::string& title,
                          const std::vector<std::string>& lines);
