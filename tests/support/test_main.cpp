#include "support/child.h"
#include "support/helpers.h"

int main(int argc, char** argv) {
    RunChildFunctionIfAsked();
    ::testing::InitGoogleTest(&argc, argv);
    // Forked death-test children share the parent's temporary paths.
    GTEST_FLAG_SET(death_test_style, "fast");
    SetEnvironmentDefault("SDL_VIDEODRIVER", "dummy");
    SetEnvironmentDefault("SDL_RENDER_DRIVER", "software");
    return RUN_ALL_TESTS();
}
