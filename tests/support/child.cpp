/*
 * Does the part of handling child processes that is the same on both platforms: it builds the
 * environment, reads the output and keeps a table of functions by name. ReadLine and Wait call
 * Collect in slices of 10 ms until a deadline, and Collect adds what it reads to the shared
 * buffers out and err. ReadLine removes its line from out, so a later Wait reports only the rest.
 */
#include "support/child.h"

#include <cstdlib>
#include <map>

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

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

// A changed name is dropped from the copy first and added back only if its value is not null: A=1,
// B=1 with A null and B "2" gives just B=2.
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

std::string ChildEnvironmentBlock(const EnvChanges& changes) {
    std::string block;
    for (const std::string& entry : ChildEnvironment(changes)) {
        block += entry + '\0';
    }
    return block + '\0';
}

std::string Child::ReadLine() {
    const Clock::time_point deadline = Clock::now() + kTimeout;
    size_t end;
    while ((end = out.find('\n')) == std::string::npos && OutputOpen() && Clock::now() < deadline) {
        Collect(milliseconds(10));
    }
    if (end == std::string::npos) {
        return "";
    }
    // Text gets the line with its LF, because it recognises a CR only in front of one.
    std::string line = Text(out.substr(0, end + 1));
    out.erase(0, end + 1);
    line.pop_back();
    return line;
}

Ending Child::Wait() {
    Ending ending;
    const Clock::time_point deadline = Clock::now() + kTimeout;
    // Both conditions count: a child that has ended may have left output in a pipe.
    while (Running() || AnyPipeOpen()) {
        if (Clock::now() >= deadline) {
            ending.timedOut = true;
            Kill();
            break;
        }
        Collect(milliseconds(10));
    }
    Collect(milliseconds(0));
    Describe(ending);
    ending.out = Text(out);
    ending.err = Text(err);
    return ending;
}

namespace {

std::map<std::string, ChildFunction>& ChildFunctions() {
    // Built on the first call, so static initialisers in other files can register in whatever
    // order they run.
    static std::map<std::string, ChildFunction> functions;
    return functions;
}

} // namespace

bool RegisterChildFunction(const char* name, ChildFunction function) {
    return ChildFunctions().emplace(name, function).second;
}

ChildFunction FindChildFunction(const std::string& name) {
    const auto found = ChildFunctions().find(name);
    return found != ChildFunctions().end() ? found->second : nullptr;
}
