#include "support/child.h"
#include "support/helpers.h"

#include "image/tga.h"

#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>

// Damaged copies of valid files of every image type, depth, origin and
// storage: each must load completely or end with one of the reader's lines
// and status 1. Under the sanitizers any report breaks the expected output.
namespace {

const char* const kSeeds[] = {
    "cmap16_e24.tga",
    "cmap24_e32.tga",
    "cmap32_e24.tga",
    "cmap8_e15.tga",
    "cmap8_e16.tga",
    "cmap8_e24.tga",
    "cmap8_e32.tga",
    "grey16.tga",
    "grey24.tga",
    "grey32.tga",
    "grey8.tga",
    "rle16_rtl.tga",
    "rle24_bottom.tga",
    "rle32_top.tga",
    "rle_cmap8_e15.tga",
    "rle_cmap8_e16.tga",
    "rle_cmap8_e24.tga",
    "rle_cmap8_e32.tga",
    "rle_grey16.tga",
    "rle_grey24.tga",
    "rle_grey32.tga",
    "rle_grey8.tga",
    "true16_alpha1.tga",
    "true24_bottom.tga",
    "true24_bottom_rtl.tga",
    "true24_id.tga",
    "true24_top.tga",
    "true24_top_rtl.tga",
    "true32_alpha8.tga",
    "true8.tga",
};

// What the child does: a load that returns prints the size it reported
// after touching every pixel.
void LoadAndReport(const char* path) {
    int32_t width = -1, height = -1;
    CColor* pixels = g_tga.Load(path, &width, &height);
    uint32_t sum = 0;
    for (int64_t k = 0; k < int64_t(width) * height; ++k) {
        sum += ColorWord(pixels[k]);
    }
    delete[] pixels;
    volatile uint32_t sink = sum;
    (void)sink;
    printf("complete %dx%d\n", width, height);
}

[[maybe_unused]] const bool kLoadRegistered = RegisterChildFunction("load", LoadAndReport);

// Loads `path` in a child process (see LoadAndReport).
Outcome LoadInChild(const std::string& path) {
    return RunInChild("load", path);
}

std::string SeedPath(const char* name) {
    return std::string(EARTH_SOURCE_DIR) + "/fuzz/seeds/" + name;
}

std::string TestName(std::string text) {
    for (char& c : text) {
        if (isalnum(static_cast<unsigned char>(c)) == 0) {
            c = '_';
        }
    }
    return text;
}

class Sweep : public ::testing::TestWithParam<const char*> {
  protected:
    TempDir dir;
    Bytes original;
    std::string path;

    void SetUp() override {
        original = ReadWholeFile(SeedPath(GetParam()));
        ASSERT_GT(original.size(), 18u);
        path = dir.File("damaged.tga");
    }

    // The size the intact file's header announces.
    std::string Complete(const Bytes& file) const {
        int width = file[12] | file[13] << 8;
        int height = file[14] | file[15] << 8;
        return "complete " + std::to_string(width) + "x" + std::to_string(height) + "\n";
    }
};

TEST_P(Sweep, IntactFileLoads) {
    Outcome outcome = LoadInChild(SeedPath(GetParam()));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, Complete(original));
}

// Every proper prefix lacks pixel data, so every one is a short read.
TEST_P(Sweep, EveryPrefixIsAShortRead) {
    if (const char* reason = NoCheapChildren()) {
        GTEST_SKIP() << reason;
    }
    for (size_t length = 0; length < original.size(); ++length) {
        WriteWholeFile(path, Bytes(original.begin(), original.begin() + long(length)));
        Outcome outcome = LoadInChild(path);
        ASSERT_EQ(outcome.status, 1) << length << " bytes: " << outcome.output;
        ASSERT_EQ(outcome.output, path + " : Error while reading file\n") << length << " bytes";
    }
}

// Each header byte, set to the values that matter (bounds, sign bits, every
// single bit flipped): a complete picture of the announced size, or one line.
TEST_P(Sweep, EveryHeaderByteChangeEndsCleanly) {
    if (const char* reason = NoCheapChildren()) {
        GTEST_SKIP() << reason;
    }
    const std::string readLine = path + " : Error while reading file\n";
    const std::string formatLine = "TGA " + path + " : Wrong format\n";
    for (size_t offset = 0; offset < 18; ++offset) {
        std::vector<uint8_t> values = {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFE, 0xFF};
        for (int bit = 0; bit < 8; ++bit) {
            values.push_back(uint8_t(original[offset] ^ (1 << bit)));
        }
        for (uint8_t value : values) {
            if (value == original[offset]) {
                continue;
            }
            Bytes damaged = original;
            damaged[offset] = value;
            WriteWholeFile(path, damaged);
            Outcome outcome = LoadInChild(path);
            std::string where = "byte " + std::to_string(offset) + " = " + std::to_string(value);
            if (outcome.status == 0) {
                EXPECT_EQ(outcome.output, Complete(damaged)) << where;
            } else {
                EXPECT_EQ(outcome.status, 1) << where << ": " << outcome.output;
                EXPECT_TRUE(outcome.output == readLine || outcome.output == formatLine)
                    << where << ": " << outcome.output;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Sweep, ::testing::ValuesIn(kSeeds),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return TestName(info.param);
                         });

// A header that claims far more pixels than the file holds fails with the
// line a full decode would give, without allocating the claimed picture.
struct ClaimCase {
    const char* name;
    uint8_t imageType, depth;
    size_t dataBytes; // what follows the header
    uint8_t fill;     // the data bytes; for run-length files the packet headers
    const char* line; // "read" or "format"
};

const ClaimCase kClaims[] = {
    {"raw 24-bit, 2 bytes", 2, 24, 2, 0x00, "read"},
    {"raw 32-bit, 4 MiB", 2, 32, 4 << 20, 0x55, "read"},
    {"raw grey, 4 MiB", 3, 8, 4 << 20, 0x55, "read"},
    {"run-length, 2 bytes", 10, 24, 2, 0x00, "read"},
    // 0xFF: run packets of 128 pixels whose one-byte value is again 0xFF.
    {"run-length runs, 4 MiB", 11, 8, 4 << 20, 0xFF, "read"},
    // 0x7F: raw packets of 128 one-byte pixels, 0x7F again.
    {"run-length raw packets, 4 MiB", 11, 8, 4 << 20, 0x7F, "read"},
};

// Test names carry the case's name, not its bytes, which differ by host.
void PrintTo(const ClaimCase& c, std::ostream* out) {
    *out << c.name;
}

class ClaimTest : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(ClaimTest, FailsWithoutAllocatingTheClaim) {
    const ClaimCase& c = GetParam();
    TempDir dir;
    Bytes file = TgaBuilder()
                     .Type(c.imageType)
                     .Size(0xFFFF, 0xFFFF)
                     .Depth(c.depth)
                     .Body(Bytes(c.dataBytes, c.fill))
                     .Build();
    std::string path = dir.Write("claim.tga", file);
    Outcome outcome = LoadInChild(path);
    EXPECT_EQ(outcome.status, 1) << c.name;
    std::string expected = std::string(c.line) == "read" ? path + " : Error while reading file\n"
                                                         : "TGA " + path + " : Wrong format\n";
    EXPECT_EQ(outcome.output, expected) << c.name;
    // The claim is 16 GiB of pixels; the file's own few MiB plus the test
    // program is all that may be resident.
    EXPECT_GT(outcome.peakKilobytes, 0)
        << c.name << ": the child's largest resident set is unknown";
    EXPECT_LT(outcome.peakKilobytes, 96 * 1024) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Claims, ClaimTest, ::testing::ValuesIn(kClaims),
                         [](const ::testing::TestParamInfo<ClaimCase>& info) {
                             return TestName(info.param.name);
                         });

// Files found by fuzzing, with the outcome each must have: a CSV of
// name,status,line where line is "read", "format" or "complete WxH".
TEST(Regressions, EachFileEndsAsRecorded) {
    const std::string base = std::string(EARTH_SOURCE_DIR) + "/fuzz/regressions/";
    std::ifstream list(base + "expected.csv");
    ASSERT_TRUE(list.good()) << "missing " << base << "expected.csv";
    std::string line;
    int files = 0;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string name, status, kind;
        std::getline(fields, name, ',');
        std::getline(fields, status, ',');
        std::getline(fields, kind);
        std::string path = base + name;
        std::string expected = kind == "read"     ? path + " : Error while reading file\n"
                               : kind == "format" ? "TGA " + path + " : Wrong format\n"
                                                  : kind + "\n";
        Outcome outcome = LoadInChild(path);
        EXPECT_EQ(outcome.status, std::stoi(status)) << name << ": " << outcome.output;
        EXPECT_EQ(outcome.output, expected) << name;
        ++files;
    }
    RecordProperty("files", files);
}

} // namespace
