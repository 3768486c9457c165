#include "support/helpers.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

namespace {

// A death test on Windows runs in a new process that runs the test again from
// its start up to the statement that is to die.
bool InDeathTestChild() {
    return !GTEST_FLAG_GET(internal_run_death_test).empty();
}

DWORD ParentProcessId() {
    DWORD parent = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more && parent == 0;
         more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) {
            parent = entry.th32ParentProcessID;
        }
    }
    CloseHandle(snapshot);
    return parent;
}

} // namespace

// The expected texts name the directory, so a death test's child must find
// the one its parent made under the same name: the parent's process id, the
// test and the directory's place in it. The child neither makes nor removes
// it.
TempDir::TempDir() {
    static std::string test;
    static int sequence = 0;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "";
    if (name != test) {
        test = name;
        sequence = 0;
    }
    for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) {
            c = '-';
        }
    }
    owner = !InDeathTestChild();
    const DWORD process = owner ? GetCurrentProcessId() : ParentProcessId();
    path = std::filesystem::temp_directory_path().string() + "earth-test-" +
           std::to_string(process) + "-" + name + "-" + std::to_string(++sequence);
    if (owner) {
        std::error_code error;
        std::filesystem::remove_all(path, error); // left by a process of the same id
        if (!std::filesystem::create_directory(path, error)) {
            ADD_FAILURE() << "cannot make " << path << ": " << error.message();
        }
    }
}

// An empty value removes the variable there.
void SetEnvironment(const std::string& name, const char* value) {
    if (_putenv_s(name.c_str(), value != nullptr ? value : "") != 0) {
        ADD_FAILURE() << "cannot set " << name;
    }
}

void SetEnvironmentDefault(const char* name, const char* value) {
    if (getenv(name) == nullptr && _putenv_s(name, value) != 0) {
        ADD_FAILURE() << "cannot set " << name;
    }
}
