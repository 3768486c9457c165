#pragma once

// A test program under node cannot fork, so a check that ends its process
// runs in a second node process that runs the same test again up to that
// check, the n-th of the test, and runs only its statement; the first
// process then matches the second one's exit status and output (standard
// output and error, in the order written), as GoogleTest's death tests do
// elsewhere.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace testing {

// The exit predicate that GoogleTest has where it has death tests.
class ExitedWithCode {
  public:
    explicit ExitedWithCode(int code) : code(code) {}
    bool operator()(int status) const { return status == code; }

  private:
    int code;
};

} // namespace testing

namespace exit_check {

// Whether this process is the second one, started for one check.
bool InCheckProcess();
// Counts the running test's checks; true for the one this process is for.
bool IsTheOneToRun();
// Ends the second process after its statement returned instead of ending it.
[[noreturn]] void StatementReturned();

struct Outcome {
    bool ended = false; // the statement ended the second process
    int status = 0;
    std::string output;
    std::string problem;
};
// Counts the running test's checks and runs the test again in a second
// process up to this one.
Outcome RunInCheckProcess();

// In the second process, sends its output to the first one's file, without
// GoogleTest's own lines; elsewhere does nothing. Called before the tests run.
void PrepareCheckProcess();

// Temporary folders: the second process works in those of the first, made
// in the same order.
std::string TempDirOfFirstProcess();
void NoteTempDir(const std::string& path);

inline bool OutputMatches(const std::string& output, const char* regex) {
    return ::testing::Matcher<const std::string&>(::testing::ContainsRegex(regex)).Matches(output);
}
template <typename M> bool OutputMatches(const std::string& output, const M& matcher) {
    return ::testing::Matcher<const std::string&>(matcher).Matches(output);
}

} // namespace exit_check

#define EXPECT_EXIT(statement, predicate, matcher)                                                 \
    GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                                  \
    if (::exit_check::InCheckProcess()) {                                                          \
        if (::exit_check::IsTheOneToRun()) {                                                       \
            statement;                                                                             \
            ::exit_check::StatementReturned();                                                     \
        }                                                                                          \
    } else if (const ::exit_check::Outcome outcome = ::exit_check::RunInCheckProcess();            \
               outcome.ended && (predicate)(outcome.status) &&                                     \
               ::exit_check::OutputMatches(outcome.output, matcher)) {                             \
    } else                                                                                         \
        ADD_FAILURE() << #statement << "\n    " << (outcome.ended ? "" : outcome.problem)          \
                      << "    exit status " << outcome.status << ", output:\n"                     \
                      << outcome.output << "\n    "
