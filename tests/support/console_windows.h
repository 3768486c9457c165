#pragma once
#if defined(_WIN32)
// A program started as Explorer or a shortcut starts a console program, and
// the message boxes a process shows.
#include "support/helpers.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>
#include <string>

// The bound on every wait for a child in a console of its own: under Wine
// such a console is a process and a window of its own, and on a loaded
// machine the first of a session has taken over ten seconds to come up.
constexpr std::chrono::seconds kConsoleTimeout(60);

// A child in a new console, with that console's standard handles. Killed if
// still running when the object goes.
class ConsoleChild {
  public:
    // `arguments` as they stand on the command line after the program.
    ConsoleChild(const std::string& binary, const std::string& arguments,
                 const std::string& directory, const EnvChanges& env);
    ~ConsoleChild();
    ConsoleChild(const ConsoleChild&) = delete;
    ConsoleChild& operator=(const ConsoleChild&) = delete;

    // Empty when the child started.
    const std::string& Problem() const { return problem; }
    DWORD Pid() const { return pid; }
    bool Running() const;

    // The exit status, or -1 when the child did not end within the bound (it
    // is then killed).
    int Wait();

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

// The visible message box of process `pid`, if it shows one now.
MessageBoxFound MessageBoxOf(DWORD pid);
#endif
