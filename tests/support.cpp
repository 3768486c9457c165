#include "support.h"

#include "app/extended.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

void RouteStdoutToCapture() {
    if (fflush(stdout) != 0 || dup2(STDERR_FILENO, STDOUT_FILENO) == -1) {
        (void)fputs("standard output cannot join the capture\n", stderr);
        _exit(127);
    }
}

const char* NoAddressSpaceCap() {
#if defined(EARTH_ASAN)
    return "AddressSanitizer cannot run under an address-space cap";
#elif defined(EARTH_EMULATOR)
    return "qemu-user does not pass an address-space cap on to the program";
#else
    return nullptr;
#endif
}

std::vector<std::string> EmulatorWords() {
    std::vector<std::string> words;
#if defined(EARTH_EMULATOR)
    std::istringstream line(EARTH_EMULATOR);
    for (std::string word; line >> word;) {
        words.push_back(word);
    }
#endif
    return words;
}

bool LimitAddressSpace(size_t headroom) {
#if defined(EARTH_ASAN) || defined(EARTH_EMULATOR)
    (void)headroom;
    return false;
#else
    long pages = 0;
    std::ifstream statm("/proc/self/statm");
    if (!(statm >> pages)) {
        return false;
    }
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
    return setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/earth-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
    }
    path = buffer.data();
}

TempDir::~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) {
        (void)fprintf(stderr, "could not remove %s: %s\n", path.c_str(), error.message().c_str());
    }
}

std::string TempDir::Write(const std::string& name, const Bytes& bytes) const {
    std::string file = File(name);
    WriteWholeFile(file, bytes);
    return file;
}

Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}

bool operator==(CColor a, CColor b) {
    return ColorWord(a) == ColorWord(b);
}
bool operator!=(CColor a, CColor b) {
    return !(a == b);
}

void PrintTo(CColor color, std::ostream* out) {
    *out << "0x" << std::hex << std::setw(8) << std::setfill('0') << ColorWord(color) << std::dec
         << " (r" << int(color.red) << " g" << int(color.green) << " b" << int(color.blue) << " a"
         << int(color.alpha) << ")";
}

#if LDBL_MANT_DIG == 64
// long double is the x87 format, whose arithmetic is the definition's.
void ReferenceLongitudes(int32_t size, int32_t row, float* longitudes) {
    const long double halfPi = 1.5707963267948966;
    const float half = float(size * 0.5L);
    const double v = double((row - (long double)half) / half);
    const float lat = float(asin(v));
    const float radius = float(half * (long double)cos(double(lat)));
    for (int32_t j = 0; j < size; ++j) {
        const long double u = (j - (long double)half) / radius;
        longitudes[j] = u < -1 || u > 1 ? NAN : float(asin(double(u)) + halfPi);
    }
}

uint16_t ReferenceColumn(float longitude, int32_t width) {
    const long double pi = 3.141592653589793;
    return uint16_t(int32_t((long double)width * longitude * 0.5L / pi));
}
#else
// Elsewhere the same steps in integer extended precision, which the tests
// check against the x87 hardware where there is one.
void ReferenceLongitudes(int32_t size, int32_t row, float* longitudes) {
    const Extended halfPi = ToExtended(1.5707963267948966);
    const float half = float(size * 0.5);
    const Extended h = ToExtended(half);
    const double v = RoundToDouble(ExtendedQuotient(ToExtended(row - double(half)), h));
    const float lat = float(asin(v));
    const Extended radius =
        ToExtended(RoundToFloat(ExtendedProduct(h, ToExtended(cos(double(lat))))));
    for (int32_t j = 0; j < size; ++j) {
        const Extended u = ExtendedQuotient(ToExtended(j - double(half)), radius);
        longitudes[j] = OutsideUnit(u)
                            ? NAN
                            : RoundToFloat(ExtendedSum(ToExtended(asin(RoundToDouble(u))), halfPi));
    }
}

uint16_t ReferenceColumn(float longitude, int32_t width) {
    const Extended product =
        ExtendedProduct(ExtendedProduct(ToExtended(width), ToExtended(longitude)), ToExtended(0.5));
    return uint16_t(
        int32_t(TruncateToInteger(ExtendedQuotient(product, ToExtended(3.141592653589793)))));
}
#endif

std::vector<TexCoord> ReferenceProjection(int32_t size, int32_t width) {
    std::vector<TexCoord> table(size_t(size) * size_t(size));
    std::vector<float> longitudes(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i) {
        ReferenceLongitudes(size, i, longitudes.data());
        for (int32_t j = 0; j < size; ++j) {
            const float lon = longitudes[size_t(j)];
            table[size_t(i) * size_t(size) + size_t(j)] =
                std::isnan(lon) ? TexCoord{0, 0}
                                : TexCoord{ReferenceColumn(lon, width), uint16_t(i)};
        }
    }
    return table;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Forked death-test children share the parent's temporary paths.
    GTEST_FLAG_SET(death_test_style, "fast");
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    return RUN_ALL_TESTS();
}
