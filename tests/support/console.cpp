/*
 * Checks that a child stops on a fatal message box and ends with status 1 once that box is
 * dismissed. Both public checks run one template and differ only in the lookup they pass: by the
 * child's process id, or by title when another process shows the box. The lookup is polled, first
 * until a box appears and then until the child ends.
 */
#include "support/console.h"

#include <thread>

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// This name and the one below must match those registered with RegisterChildFunction in
// console_windows.cpp.
ChildFunctionCall PromptRunning(const std::string& binary) {
    return {"stand-in-prompt", binary};
}

ChildFunctionCall DesktopStarting(const std::string& binary) {
    return {"stand-in-desktop", binary};
}

namespace {

// ExpectFatalBox with `find` for the box.
template <typename Find>
void ExpectBoxFound(ConsoleChild& child, const std::string& title,
                    const std::vector<std::string>& lines, Find find) {
    ASSERT_EQ(child.Problem(), "");
    const Clock::time_point deadline = Clock::now() + kConsoleTimeout;
    MessageBoxFound box;
    while (box.window == nullptr && child.Running() && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
        box = find();
    }
    ASSERT_NE(box.window, nullptr)
        << "no message box; the child "
        << (child.Running() ? "still runs" : "ended with status " + std::to_string(child.Wait()));
    EXPECT_EQ(box.title, title);
    for (const std::string& line : lines) {
        EXPECT_NE(box.text.find(line), std::string::npos)
            << "the box says \"" << box.text << "\", without \"" << line << "\"";
    }
    // The process waits on the box: it ends only once the user dismisses it.
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(child.Running());
    Dismiss(box);
    // With the deadline extended, this loop may last until 120 seconds after the start: 60 for the
    // box, 60 more for the end.
    while (child.Running() && Clock::now() < deadline + kConsoleTimeout) {
        const MessageBoxFound another = find();
        // The first box can still be found for a moment after Dismiss, so only a different window
        // counts as a second one.
        if (another.window != nullptr && another.window != box.window) {
            ADD_FAILURE() << "a second box: \"" << another.text << "\"";
            Dismiss(another);
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_EQ(child.Wait(), 1);
}

} // namespace

void ExpectFatalBox(ConsoleChild& child, const std::string& title,
                    const std::vector<std::string>& lines) {
    ExpectBoxFound(child, title, lines, [&child] { return MessageBoxOf(child.Pid()); });
}

void ExpectFatalBoxTitled(ConsoleChild& parent, const std::string& title,
                          const std::vector<std::string>& lines) {
    ExpectBoxFound(parent, title, lines, [&title] { return MessageBoxTitled(title.c_str()); });
}
