/*
 * Implements the helpers for systems other than Windows: the address-space cap, the making of
 * temporary folders and the setting of variables. Under Emscripten a TempDir first asks for a
 * folder of the first process, and makes and notes its own if it gets none.
 */
#if !defined(_WIN32)
#include "support/helpers.h"

#include <cstdlib>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

const char* NoAddressSpaceCap() {
#if defined(EARTH_ASAN)
    return "AddressSanitizer cannot run under an address-space cap";
#elif defined(__EMSCRIPTEN__)
    return "WebAssembly's memory has no cap but its own size limit";
#elif defined(EARTH_EMULATOR)
    return "qemu-user does not pass an address-space cap on to the program";
#else
    return nullptr;
#endif
}

bool LimitAddressSpace(size_t headroom) {
    if (NoAddressSpaceCap() != nullptr) {
        return false;
    }
    long pages = 0;
    std::ifstream statm("/proc/self/statm");
    if (!(statm >> pages)) {
        return false;
    }
    rlimit limit;
    // Counts what is mapped already: 1000 pages of 4096 bytes and a headroom of 1048576 give
    // 5144576 bytes. The hard limit drops too, so an unprivileged process cannot raise the cap
    // again.
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

TempDir::TempDir() {
#if defined(__EMSCRIPTEN__)
    if (exit_check::InCheckProcess()) {
        path = exit_check::TempDirOfFirstProcess();
        if (!path.empty()) {
            // The first process still uses the folder and removes it.
            owner = false;
            return;
        }
    }
#endif
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/earth-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
    }
    path = buffer.data();
#if defined(__EMSCRIPTEN__)
    exit_check::NoteTempDir(path);
#endif
}

void SetEnvironment(const std::string& name, const char* value) {
    const int status = value != nullptr ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
    if (status != 0) {
        ADD_FAILURE() << "cannot set " << name;
    }
}

void SetEnvironmentDefault(const char* name, const char* value) {
    // With 0 as its last argument setenv keeps an existing value and still reports success.
    if (setenv(name, value, 0) != 0) {
        ADD_FAILURE() << "cannot set " << name;
    }
}
#endif
