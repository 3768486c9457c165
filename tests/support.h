#pragma once

#include "app/globe.h"
#include "display/color.h"
#include "support/tga_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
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

#if !GTEST_HAS_DEATH_TEST
// Where no second process can be started (a test program under node), the
// checks that need the process to end are skipped, saying so; the statement
// and the expected text are still compiled.
#define EXPECT_EXIT(statement, predicate, matcher)                                                 \
    GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                                  \
    if (false) {                                                                                   \
        statement;                                                                                 \
        (void)(matcher);                                                                           \
    } else                                                                                         \
        GTEST_SKIP() << "the check ends a child process, which node cannot start. "
#endif

// Caps the address space of the (death-test child) process a little above
// what it maps already, so that a large allocation fails at once instead of
// succeeding lazily. Returns false where that cannot work (see
// NoAddressSpaceCap).
bool LimitAddressSpace(size_t headroom);

// Why LimitAddressSpace cannot cap this process, or null when it can:
// AddressSanitizer maps terabytes of shadow, and qemu-user keeps the cap for
// itself instead of passing it on to the program.
const char* NoAddressSpaceCap();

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
};

// Sets a variable of this process's environment; null removes it.
void SetEnvironment(const std::string& name, const char* value);

Bytes ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const Bytes& bytes);

// Colours compare and print as their word 0xAARRGGBB.
bool operator==(CColor a, CColor b);
bool operator!=(CColor a, CColor b);
void PrintTo(CColor color, std::ostream* out);

// The projection table worked out straight from its definition, apart from
// the viewer's code: the extended-precision quotients and sums, with their
// roundings to float and double, as the definition names them. Extended
// precision is the x87 hardware's where long double is its format, else the
// integer arithmetic of app/extended.h.
// The longitude of each pixel of view row `row` of a view `size` wide; NaN
// for a pixel outside the disc. It does not depend on the texture's width.
void ReferenceLongitudes(int32_t size, int32_t row, float* longitudes);
// The texture column of an inside pixel's longitude.
uint16_t ReferenceColumn(float longitude, int32_t width);
// The whole table, row-major.
std::vector<TexCoord> ReferenceProjection(int32_t size, int32_t width);
