#include "support.h"

#include "app/extended.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <unistd.h>
#if defined(_WIN32)
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>
#else
#include <sys/resource.h>
#endif

void RouteStdoutToCapture() {
    if (fflush(stdout) != 0 || dup2(STDERR_FILENO, STDOUT_FILENO) == -1) {
        (void)fputs("standard output cannot join the capture\n", stderr);
        _exit(127);
    }
}

const char* NoAddressSpaceCap() {
#if defined(EARTH_ASAN)
    return "AddressSanitizer cannot run under an address-space cap";
#elif defined(_WIN32)
    return "on Windows the cap would be a job's memory limit, which Wine accepts but does not "
           "enforce";
#elif defined(__EMSCRIPTEN__)
    return "WebAssembly's memory has no cap but its own size limit";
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
#if defined(EARTH_ASAN) || defined(EARTH_EMULATOR) || defined(_WIN32)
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

#if defined(_WIN32)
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
    const DWORD owner = InDeathTestChild() ? ParentProcessId() : GetCurrentProcessId();
    path = std::filesystem::temp_directory_path().string() + "earth-test-" + std::to_string(owner) +
           "-" + name + "-" + std::to_string(++sequence);
    if (!InDeathTestChild()) {
        std::error_code error;
        std::filesystem::remove_all(path, error); // left by a process of the same id
        if (!std::filesystem::create_directory(path, error)) {
            ADD_FAILURE() << "cannot make " << path << ": " << error.message();
        }
    }
}

TempDir::~TempDir() {
    if (InDeathTestChild()) {
        return;
    }
#else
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
#endif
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

void SetEnvironment(const std::string& name, const char* value) {
#if defined(_WIN32)
    // An empty value removes the variable there.
    const int status = _putenv_s(name.c_str(), value != nullptr ? value : "");
#else
    const int status = value != nullptr ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
#endif
    if (status != 0) {
        ADD_FAILURE() << "cannot set " << name;
    }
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

namespace {

void SetEnvironmentDefault(const char* name, const char* value) {
#if defined(_WIN32)
    if (getenv(name) == nullptr && _putenv_s(name, value) != 0) {
#else
    if (setenv(name, value, 0) != 0) {
#endif
        ADD_FAILURE() << "cannot set " << name;
    }
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Forked death-test children share the parent's temporary paths.
    GTEST_FLAG_SET(death_test_style, "fast");
    SetEnvironmentDefault("SDL_VIDEODRIVER", "dummy");
    SetEnvironmentDefault("SDL_RENDER_DRIVER", "software");
    return RUN_ALL_TESTS();
}
