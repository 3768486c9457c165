/*
 * Gives tests their scratch files, environment changes, output capture and colour printing. A
 * ScopedEnvironment sets variables through SetEnvironment and puts the old values back when it
 * goes, and TempDir hands its files to WriteWholeFile. File errors are reported as non-fatal test
 * failures, so the caller runs on.
 */
#include "support/helpers.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <unistd.h>

void RouteStdoutToCapture() {
    // Text still buffered from before the switch must leave by the old descriptor, or it would
    // turn up in the capture.
    if (fflush(stdout) != 0 || dup2(STDERR_FILENO, STDOUT_FILENO) == -1) {
        (void)fputs("standard output cannot join the capture\n", stderr);
        _exit(127);
    }
}

std::vector<std::string> EmulatorWords() {
    std::vector<std::string> words;
#if defined(EARTH_EMULATOR)
    std::istringstream line(EARTH_EMULATOR);
    // Splits at white space alone: quotes mean nothing here, so a path with a space becomes two
    // words.
    for (std::string word; line >> word;) {
        words.push_back(word);
    }
#endif
    return words;
}

TempDir::~TempDir() {
    if (!owner) {
        return;
    }
    std::error_code error;
    // The error_code overload does not throw, which a destructor must not do.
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

ScopedEnvironment::ScopedEnvironment(const EnvChanges& changes) {
    for (const auto& [name, value] : changes) {
        const char* old = getenv(name.c_str());
        // Copied before the change, since setting a variable may invalidate what getenv returned.
        // A nullopt records that the variable was unset, so the destructor removes it.
        saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        SetEnvironment(name, value);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : saved) {
        SetEnvironment(name, value ? value->c_str() : nullptr);
    }
}

Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    // A file that cannot be opened gives empty bytes besides the failure.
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
