// POSIX has no console of a program's own: no child starts, no box shows.
#include "support/console.h"
#include "support/host.h"

// Empty but defined, since the unique_ptr member needs a complete type where the constructors and
// destructor are compiled. `process` stays null here.
struct ConsoleChild::Process {};

ConsoleChild::ConsoleChild(const std::string& binary, const std::string& arguments,
                           const std::string& directory, const EnvChanges& env)
    : problem(NoConsoleOfItsOwn()) {
    (void)binary, (void)arguments, (void)directory, (void)env;
}

ConsoleChild::ConsoleChild(const ChildFunctionCall& call, const std::string& directory,
                           const EnvChanges& env)
    : problem(NoConsoleOfItsOwn()) {
    (void)call, (void)directory, (void)env;
}

ConsoleChild::~ConsoleChild() = default;

int64_t ConsoleChild::Pid() const {
    return -1;
}

bool ConsoleChild::Running() const {
    return false;
}

// Returns at once, with the value the Windows version gives for a child that never started.
int ConsoleChild::Wait() {
    return -1;
}

MessageBoxFound MessageBoxOf(int64_t pid) {
    (void)pid;
    // A default box has a null `window`, which callers read as no box.
    return {};
}

MessageBoxFound MessageBoxTitled(const char* title) {
    (void)title;
    return {};
}

void Dismiss(const MessageBoxFound& box) {
    (void)box;
}
