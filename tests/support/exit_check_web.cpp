#include "support/exit_check_web.h"

#include "support/child.h"

#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

// The second process's own ends, told from any exit of the statement.
constexpr int kStatementReturned = 125;
constexpr int kCheckNotReached = 124;
constexpr int kNoCapture = 123;

// JavaScript, which clang-format would break.
// clang-format off

// The value of the node process's argument that starts with the prefix (the
// second process's flags, which follow the script and so reach main as
// well, where GoogleTest leaves them alone), or -1 without one.
EM_JS(int, NodeArgument, (const char* prefix, char* out, int size), {
    var wanted = UTF8ToString(prefix);
    var found = process.argv.find(function(a) { return a.startsWith(wanted); });
    if (found === undefined) {
        return -1;
    }
    stringToUTF8(found.substring(wanted.length), out, size);
    return lengthBytesUTF8(found.substring(wanted.length));
});

// Runs this test program again in node for one check of one test, its
// output going to the file `capture`, and waits for it. Returns its exit
// status, or -1 when it did not exit.
EM_JS(int, RunSecondNode, (const char* filter, int check, const char* dirs, const char* capture), {
    var result = require("child_process").spawnSync(process.execPath, [
        process.argv[1], "--gtest_filter=" + UTF8ToString(filter),
        "--earth-exit-check=" + check, "--earth-exit-dirs=" + UTF8ToString(dirs),
        "--earth-exit-capture=" + UTF8ToString(capture)
    ], {stdio: "ignore"});
    return result.status === null ? -1 : result.status;
});

// clang-format on

std::string Argument(const char* prefix) {
    std::vector<char> value(1 << 16);
    const int length = NodeArgument(prefix, value.data(), int(value.size()));
    return length < 0 ? std::string() : std::string(value.data());
}

std::string TestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "";
}

// What belongs to the running test: its checks so far and its folders.
struct TestState {
    std::string test;
    int checks = 0;
    size_t dirsTaken = 0;
    std::vector<std::string> dirs;
};

TestState& State() {
    static TestState state;
    const std::string test = TestName();
    if (state.test != test) {
        state = TestState();
        state.test = test;
    }
    return state;
}

int TargetCheck() {
    static const int target = atoi(Argument("--earth-exit-check=").c_str());
    return target;
}

bool reachedTarget = false;

void ExitIfTargetNotReached() {
    if (!reachedTarget) {
        _exit(kCheckNotReached);
    }
}

} // namespace

namespace exit_check {

bool InCheckProcess() {
    static const bool inCheck = [] {
        if (TargetCheck() <= 0) {
            return false;
        }
        (void)atexit(ExitIfTargetNotReached);
        return true;
    }();
    return inCheck;
}

bool IsTheOneToRun() {
    if (++State().checks != TargetCheck()) {
        return false;
    }
    reachedTarget = true;
    return true;
}

void StatementReturned() {
    (void)fflush(nullptr);
    _exit(kStatementReturned);
}

Outcome RunInCheckProcess() {
    TestState& state = State();
    const int check = ++state.checks;
    std::string dirs;
    for (const std::string& dir : state.dirs) {
        dirs += dir + "\n";
    }
    Outcome outcome;
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/earth-exit-XXXXXX";
    std::vector<char> capture(pattern.begin(), pattern.end());
    capture.push_back('\0');
    const int fd = mkstemp(capture.data());
    if (fd < 0) {
        outcome.problem = "no file for the output in " + pattern + "\n";
        return outcome;
    }
    close(fd);
    (void)fflush(nullptr);
    outcome.status = RunSecondNode(state.test.c_str(), check, dirs.c_str(), capture.data());
    std::ifstream in(capture.data(), std::ios::binary);
    outcome.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    (void)unlink(capture.data());
    if (outcome.status == kStatementReturned) {
        outcome.problem = "the statement returned instead of ending the process";
    } else if (outcome.status == kCheckNotReached) {
        outcome.problem = "the test, run again, did not reach the check";
    } else if (outcome.status == kNoCapture) {
        outcome.problem = "the second process could not write to the output file";
    } else if (outcome.status < 0) {
        outcome.problem = "node did not exit";
    } else {
        outcome.ended = true;
    }
    if (!outcome.ended) {
        outcome.problem += "\n";
    }
    return outcome;
}

void PrepareCheckProcess() {
    if (!InCheckProcess()) {
        return;
    }
    // The test's lines alone: GoogleTest's own would join them.
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    const int fd = open(Argument("--earth-exit-capture=").c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0) {
        _exit(kNoCapture);
    }
    close(fd);
}

std::string TempDirOfFirstProcess() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> dirs;
        std::istringstream list(Argument("--earth-exit-dirs="));
        for (std::string dir; std::getline(list, dir);) {
            dirs.push_back(dir);
        }
        return dirs;
    }();
    TestState& state = State();
    return state.dirsTaken < all.size() ? all[state.dirsTaken++] : std::string();
}

void NoteTempDir(const std::string& path) {
    State().dirs.push_back(path);
}

} // namespace exit_check

// Under node the only child is the test program run again for a check that
// ends its process.
void RunChildFunctionIfAsked() {
    exit_check::PrepareCheckProcess();
}

std::string InheritedTempDir() {
    return exit_check::InCheckProcess() ? exit_check::TempDirOfFirstProcess() : "";
}

void NoteTempDir(const std::string& path) {
    exit_check::NoteTempDir(path);
}
