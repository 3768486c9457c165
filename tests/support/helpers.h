#pragma once

#include "display/color.h"
#include "support/host.h"
#include "support/tga_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Set when AddressSanitizer is built in.
#if defined(__SANITIZE_ADDRESS__)
#define EARTH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EARTH_ASAN 1
#endif
#endif

// For death tests: the child's standard output joins the captured standard
// error, so that the expected text can be matched whole, e.g.
//   EXPECT_EXIT({ RouteStdoutToCapture(); Call(); }, ExitedWithCode(1),
//               ::testing::Eq(std::string("path : message\n")));
void RouteStdoutToCapture();

// Runs `statement` in a death-test child and expects it to print exactly
// `text` (stdout and stderr together) and to exit with `status`.
#define EXPECT_EXIT_OUTPUT(statement, status, text)                                                \
    EXPECT_EXIT(                                                                                   \
        {                                                                                          \
            RouteStdoutToCapture();                                                                \
            statement;                                                                             \
        },                                                                                         \
        ::testing::ExitedWithCode(status), ::testing::Eq(std::string(text)))

#if defined(__EMSCRIPTEN__)
#include "support/exit_check_web.h"
#endif

// Under an emulator (a cross build's tests), the words that start a program
// of the target; empty on a native build.
std::vector<std::string> EmulatorWords();

// A fresh directory for the running test, removed with its files at exit.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path; }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string Write(const std::string& name, const Bytes& bytes) const;

  private:
    std::string path;
    // False in a Windows death test's child, which uses its parent's
    // directory and leaves it to the parent.
    bool owner = true;
};

// Sets a variable of this process's environment; null removes it.
void SetEnvironment(const std::string& name, const char* value);
// Sets a variable that is not set yet, and leaves one that is.
void SetEnvironmentDefault(const char* name, const char* value);

// Changes to the test's own environment: a value sets the variable, null
// removes it.
using EnvChanges = std::map<std::string, const char*>;

// Sets variables of the test process for one scope, as for a child.
class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(const EnvChanges& changes);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::map<std::string, std::optional<std::string>> saved;
};

Bytes ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const Bytes& bytes);

// Colours compare and print as their word 0xAARRGGBB.
bool operator==(CColor a, CColor b);
bool operator!=(CColor a, CColor b);
void PrintTo(CColor color, std::ostream* out);
