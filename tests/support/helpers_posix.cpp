/*
 * Makes a test's temporary directory, or takes over an inherited one, and changes environment
 * variables. A system call that fails is recorded as a test failure and the test goes on.
 */
#include "support/child.h"
#include "support/helpers.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

TempDir::TempDir() {
    path = InheritedTempDir();
    if (!path.empty()) {
        owner = false;
        return;
    }
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/earth-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp writes the final name over the X's in place, so it needs a writable, terminated
    // buffer.
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
    }
    path = buffer.data();
    NoteTempDir(path);
}

void SetEnvironment(const std::string& name, const char* value) {
    const int status = value != nullptr ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
    if (status != 0) {
        ADD_FAILURE() << "cannot set " << name;
    }
}

void SetEnvironmentDefault(const char* name, const char* value) {
    // The 0 keeps an existing value, which still counts as success.
    if (setenv(name, value, 0) != 0) {
        ADD_FAILURE() << "cannot set " << name;
    }
}
