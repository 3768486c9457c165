#include "support/child.h"
#include "support/helpers.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace {

// Notes each skipped test with its reason, one line in a file of its own,
// in the folder that ctest lists after its run (tests/skipped.cmake): ctest
// shows no output of a test that skipped. Run outside ctest, where the
// folder is missing, it notes nothing.
class SkipNotes : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override {
        const ::testing::TestResult& result = *test.result();
        if (!result.Skipped()) {
            return;
        }
        const std::string name = std::string(test.test_suite_name()) + "." + test.name();
        std::string reason;
        for (int k = 0; k < result.total_part_count(); ++k) {
            const ::testing::TestPartResult& part = result.GetTestPartResult(k);
            if (part.skipped()) {
                reason += (reason.empty() ? "" : " ") + std::string(part.message());
            }
        }
        std::string file = name;
        for (char& c : file) {
            if (isalnum(static_cast<unsigned char>(c)) == 0) {
                c = '_';
            }
        }
        for (char& c : reason) {
            if (c == '\n' || c == '\r') {
                c = ' ';
            }
        }
        if (FILE* note =
                fopen((std::string(EARTH_SKIP_FOLDER) + "/" + file + ".txt").c_str(), "w")) {
            (void)fprintf(note, "%s: %s\n", name.c_str(),
                          reason.empty() ? "(no reason given)" : reason.c_str());
            (void)fclose(note);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    RunChildFunctionIfAsked();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipNotes);
    // Forked death-test children share the parent's temporary paths.
    GTEST_FLAG_SET(death_test_style, "fast");
    SetEnvironmentDefault("SDL_VIDEODRIVER", "dummy");
    SetEnvironmentDefault("SDL_RENDER_DRIVER", "software");
    return RUN_ALL_TESTS();
}
