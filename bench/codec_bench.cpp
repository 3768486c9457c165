// The TGA reader and writer side by side with stb_image, SDL_image and
// FreeImage: time ratios ours / peer per case (medians of interleaved rounds,
// each load into fresh pages), the first load of a fresh process, and the
// peak memory of one load in bytes per pixel. The inputs are made by
// codec_inputs, the libraries called through codec_peers; this file times.
//
//   codec_bench [--rounds N] [--children N] [--sizes WxH,WxH] [--dir DIR]
//   codec_bench --check      small pictures only: every library must agree
//   --keep leaves the generated inputs in DIR; --decode-only, --encode-only
//
// Peak memory is the growth of the kernel's resident high-water mark
// (VmHWM, reset through /proc/self/clear_refs) over one load in a fresh child
// process, after a small load of the same kind has paged in the library's
// code. It counts every page a library touches, whichever allocator it uses,
// and nothing it only reserves.

#include "bench/codec_peers.h"
#include "bench/support.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Only Load lies between the two clock readings, so checking the result and releasing the pixels
// are not counted. A failed load ends the run with exit code 2, which in a child also tells
// SpawnChild that the measurement is void.
double TimedLoad(Lib lib, const char* path) {
    double start = Now();
    Loaded loaded = Load(lib, path);
    double seconds = Now() - start;
    if (!loaded.Ok()) {
        (void)fprintf(stderr, "%s failed on %s\n", kLibNames[lib], path);
        exit(2);
    }
    loaded.Release();
    return seconds;
}

// ---------------------------------------------------------------- statistics

// Ratio of ours to the fastest peer, printed with that peer's initial.
std::string Fastest(const double* medians, const bool* usable, int first, int count,
                    const char* const* names) {
    // Entry 0 is ours and the peers start at `first`. With medians of 6, 9 and 12 ms the fastest
    // peer is the one at 9 and the text starts with 0.67: below 1 means ours is faster. Without a
    // usable peer the answer is a dash.
    int best = -1;
    for (int k = first; k < count; ++k) {
        if (usable[k] && (best < 0 || medians[k] < medians[best])) {
            best = k;
        }
    }
    if (best < 0) {
        return "-";
    }
    char text[64];
    (void)snprintf(text, sizeof text, "%.2f (%s)", medians[0] / medians[best], names[best]);
    return text;
}

// ---------------------------------------------------------------- fresh child

// -1 when the field cannot be read.
long StatusKilobytes(const char* field) {
    FILE* status = fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    long value = -1;
    size_t length = strlen(field);
    while (fgets(line, sizeof line, status) != nullptr) {
        if (strncmp(line, field, length) == 0) {
            char* end = nullptr;
            value = strtol(line + length, &end, 10);
            // The kernel writes such a line as the field, blanks, the number and then " kB", so
            // strtol must have found digits and stopped at a space; anything else counts as
            // unreadable.
            if (end == line + length || *end != ' ') {
                value = -1;
            }
        }
    }
    bool failed = ferror(status) != 0;
    if (fclose(status) != 0 || failed) {
        return -1;
    }
    return value;
}

// In a fresh process: a small load of the same kind pages in the library's
// code, then the high-water mark is reset and the real load measured.
int RunChild(Lib lib, const char* warmPath, const char* path) {
    // The time of this load is dropped. Its pixels are released before the baseline is read, and
    // pages it leaves resident belong to that baseline, so they drop out of the difference.
    TimedLoad(lib, warmPath);
    long before = StatusKilobytes("VmRSS:");
    if (before < 0) {
        (void)fprintf(stderr, "cannot read the resident size\n");
        return 2;
    }
    // Writing 5 resets VmHWM to the present resident size, so a higher peak of the warm load
    // cannot hide the real one. fputs may only fill the stream's buffer and leave the write to
    // fclose, which is why that result is tested too.
    FILE* clear = fopen("/proc/self/clear_refs", "w");
    if (clear == nullptr || fputs("5", clear) < 0 || fclose(clear) != 0) {
        (void)fprintf(stderr, "cannot reset the high-water mark\n");
        return 2;
    }
    double start = Now();
    Loaded loaded = Load(lib, path);
    double seconds = Now() - start;
    long peak = StatusKilobytes("VmHWM:");
    if (!loaded.Ok() || peak < 0) {
        return 2;
    }
    double pixels = double(loaded.width) * loaded.height;
    loaded.Release();
    // The status fields are in kB, hence the 1024. A growth of 8192 kB over a 2048x1024 picture
    // gives 8388608 / 2097152 = 4.0000 bytes per pixel. ParseChildLine expects exactly this order
    // and the closing newline.
    printf("%.9f %.4f\n", seconds, double(peak - before) * 1024.0 / pixels);
    return 0;
}

struct ChildResult {
    double seconds = 0, bytesPerPixel = 0;
};

// The child's one line: seconds, then bytes per pixel.
bool ParseChildLine(const char* text, ChildResult* result) {
    char* end = nullptr;
    result->seconds = strtod(text, &end);
    if (end == text) {
        return false;
    }
    // strtod starts from `rest` while `end` is overwritten, so an `end` equal to `rest` shows that
    // there was no second number. The newline test rejects a line cut short.
    const char* rest = end;
    result->bytesPerPixel = strtod(rest, &end);
    return end != rest && *end == '\n';
}

// Runs one load in a new process image and returns what it printed. The fork is followed by an
// exec of this same program, so the child starts without the parent's heap and pictures, and its
// main takes the --child branch to RunChild. Any failure ends the run.
ChildResult SpawnChild(Lib lib, const std::string& warmPath, const std::string& path) {
    int fds[2];
    if (pipe(fds) != 0) {
        perror("pipe");
        exit(2);
    }
    pid_t pid = fork();
    if (pid == 0) {
        // From here the child leaves by _exit, not exit: it holds a copy of the parent's stdio
        // buffers, which exit would write out a second time.
        if (dup2(fds[1], STDOUT_FILENO) < 0) {
            _exit(127);
        }
        close(fds[0]);
        close(fds[1]);
        std::string libArg = std::to_string(int(lib));
        // /proc/self/exe names the running binary however it was started. The five arguments,
        // program name included, have the count and order main tests for.
        execl("/proc/self/exe", "codec_bench", "--child", libArg.c_str(), warmPath.c_str(),
              path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must drop its own write end, or read would wait for ever if the child died
    // without printing. A failed fork needs no branch of its own: with no writer left, read gives
    // 0 and the test below ends the run.
    close(fds[1]);
    // Zeroed and read one byte short, so the text ends in a NUL for strtod.
    char buffer[128] = {};
    ssize_t got = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    int status = 0;
    bool waited = waitpid(pid, &status, 0) == pid;
    ChildResult result;
    if (got <= 0 || !waited || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        !ParseChildLine(buffer, &result)) {
        (void)fprintf(stderr, "child for %s on %s failed\n", kLibNames[lib], path.c_str());
        exit(2);
    }
    return result;
}

// ---------------------------------------------------------------- main

struct Options {
    // Zero children is allowed and leaves the fresh and memory columns as dashes; rounds is at
    // least 1, since each median needs a time.
    int32_t rounds = 9, children = 7;
    std::vector<std::pair<int32_t, int32_t>> sizes = {{2048, 1024}, {4096, 2048}};
    std::string dir;
    bool check = false, decode = true, encode = true, keep = false;
};

[[noreturn]] void Usage() {
    (void)fprintf(stderr, "usage: codec_bench [--rounds N] [--children N] [--sizes WxH,WxH] "
                          "[--dir DIR] [--check] [--keep] [--decode-only] [--encode-only]\n");
    exit(2);
}

// A decimal number from `low` to `high` at the start of `text`, with `*end`
// left after it; false when there is none or it is out of range.
bool ParseNumber(const char* text, const char** end, int32_t low, int32_t high, int32_t* value) {
    char* stop = nullptr;
    errno = 0;
    long number = strtol(text, &stop, 10);
    *end = stop;
    // Nothing is written to *value on failure, but *end is set either way. The bounds are tested
    // on the long, before the cast to 32 bits, so a large number is refused rather than wrapped.
    if (stop == text || errno != 0 || number < low || number > high) {
        return false;
    }
    *value = int32_t(number);
    return true;
}

// The whole of `text` as a number from `low` up, or the usage line.
int32_t WholeNumber(const std::string& text, int32_t low) {
    const char* end = nullptr;
    int32_t value = 0;
    if (!ParseNumber(text.c_str(), &end, low, INT32_MAX, &value) || *end != '\0') {
        Usage();
    }
    return value;
}

// WxH,WxH: each side from 1 to the 16 bits a TGA header keeps.
std::vector<std::pair<int32_t, int32_t>> ParseSizes(const std::string& text) {
    std::vector<std::pair<int32_t, int32_t>> sizes;
    const char* p = text.c_str();
    // Each turn takes one WxH and then needs a comma or the end. For 2048x1024,4096x2048 p stops
    // at the x, the comma, the next x and the NUL. After a comma a size must follow, so a trailing
    // one ends in the usage line.
    for (;;) {
        int32_t w = 0, h = 0;
        // The x is tested before p + 1 is read, so the scan cannot step past the NUL. p can be
        // both input and output, as ParseNumber takes the text pointer by value.
        if (!ParseNumber(p, &p, 1, 65535, &w) || *p != 'x' ||
            !ParseNumber(p + 1, &p, 1, 65535, &h)) {
            Usage();
        }
        sizes.push_back({w, h});
        if (*p == '\0') {
            return sizes;
        }
        if (*p != ',') {
            Usage();
        }
        ++p;
    }
}

Options Parse(int argc, char** argv) {
    Options options;
    for (int k = 1; k < argc; ++k) {
        std::string arg = argv[k];
        std::string value = k + 1 < argc ? argv[k + 1] : "";
        if (arg == "--rounds") {
            options.rounds = WholeNumber(value, 1);
            ++k;
        } else if (arg == "--children") {
            options.children = WholeNumber(value, 0);
            ++k;
        } else if (arg == "--dir") {
            options.dir = value;
            ++k;
        } else if (arg == "--sizes") {
            options.sizes = ParseSizes(value);
            ++k;
        } else if (arg == "--check") {
            options.check = true;
            // Arguments are applied from left to right, so a --sizes after --check replaces these
            // small sizes and one before it is lost.
            options.sizes = {{257, 130}, {1, 3}};
        } else if (arg == "--keep") {
            options.keep = true;
        } else if (arg == "--decode-only") {
            options.encode = false;
        } else if (arg == "--encode-only") {
            options.decode = false;
        } else {
            (void)fprintf(stderr, "unknown argument %s\n", arg.c_str());
            Usage();
        }
    }
    return options;
}

// One input file with what is needed to test and time it. MakeCases writes the files and fills
// everything but `usable`, CheckDecoders sets that per library, RunDecode skips the libraries it
// leaves false, and main deletes the files unless told to keep them.
struct Case {
    std::string name, path, warmPath;
    Picture expected;
    bool usable[kLibs] = {};
};

// Every library must decode each input to the expected pixels before any of
// it is timed; a peer that cannot is reported and left out of that case.
bool CheckDecoders(std::vector<Case>& cases, bool verbose) {
    bool ok = true;
    for (Case& c : cases) {
        // The case name ends in its kind's name, so the flag hangs on the text in kKinds: renaming
        // that kind there would turn it off without notice.
        bool levels5 = c.name.find("raw 16") != std::string::npos;
        for (int lib = 0; lib < kLibs; ++lib) {
            Loaded loaded = Load(Lib(lib), c.path.c_str());
            std::string problem = Compare(loaded, c.expected, levels5);
            loaded.Release();
            c.usable[lib] = problem.empty();
            if (!problem.empty()) {
                printf("  %-28s %-10s left out: %s\n", c.name.c_str(), kLibNames[lib],
                       problem.c_str());
                // Only our own failure makes this check fail, and main then times nothing. That is
                // why RunDecode can count on entry 0 being usable.
                ok = ok && lib != kOurs;
            } else if (verbose) {
                printf("  %-28s %-10s same pixels%s\n", c.name.c_str(), kLibNames[lib],
                       levels5 && lib != kOurs ? " (as 5-bit levels)" : "");
            }
        }
    }
    return ok;
}

// Each row is shown as soon as it is measured; a table that cannot be
// written ends the run, as nothing measured after it would be seen.
void FlushRow() {
    if (fflush(stdout) != 0) {
        perror("stdout");
        exit(2);
    }
}

void RunDecode(std::vector<Case>& cases, const Options& options) {
    printf("\nDecode: time ours / peer (ratio of medians of %d interleaved rounds, fresh pages)\n",
           options.rounds);
    printf("fresh: one load in each of %d fresh processes, ours / fastest peer (median, worst "
           "ours vs median peer); B/px: peak memory of that load\n",
           options.children);
    printf("%-28s %8s %10s %10s %10s %16s | %-17s %7s | %5s %5s %5s %5s\n", "case", "ours ms",
           "stb", "SDL", "FreeImage", "fastest", "fresh med, worst", "", "ours", "stb", "SDL",
           "FI");
    for (Case& c : cases) {
        std::vector<double> times[kLibs];
        for (int round = 0; round < options.rounds; ++round) {
            for (int k = 0; k < kLibs; ++k) {
                // The starting library moves on by one each round: 0 1 2 3, then 1 2 3 0. No
                // library goes first each time, and a slow drift of the machine's speed is spread
                // over them.
                int lib = (round + k) % kLibs;
                if (c.usable[lib]) {
                    times[lib].push_back(TimedLoad(Lib(lib), c.path.c_str()));
                }
            }
        }
        // An unusable library keeps 0 here, which must not be divided by; the usable flags guard
        // both this loop and Fastest.
        double medians[kLibs] = {};
        char ratios[kLibs][16] = {};
        for (int lib = 0; lib < kLibs; ++lib) {
            (void)snprintf(ratios[lib], sizeof ratios[lib], "-");
            if (c.usable[lib]) {
                medians[lib] = Median(times[lib]);
                (void)snprintf(ratios[lib], sizeof ratios[lib], "%.2f", medians[0] / medians[lib]);
            }
        }
        std::string fastest = Fastest(medians, c.usable, 1, kLibs, kLibNames);

        std::vector<double> fresh[kLibs], memory[kLibs];
        for (int child = 0; child < options.children; ++child) {
            for (int k = 0; k < kLibs; ++k) {
                int lib = (child + k) % kLibs;
                if (c.usable[lib]) {
                    ChildResult r = SpawnChild(Lib(lib), c.warmPath, c.path);
                    fresh[lib].push_back(r.seconds);
                    memory[lib].push_back(r.bytesPerPixel);
                }
            }
        }
        char freshText[48] = "-";
        char memoryText[kLibs][16] = {};
        if (options.children > 0) {
            double freshMedians[kLibs] = {};
            for (int lib = 0; lib < kLibs; ++lib) {
                if (c.usable[lib]) {
                    freshMedians[lib] = Median(fresh[lib]);
                }
            }
            // 0 stands for no peer found yet; if it stays 0, no peer was usable and the text
            // remains a dash.
            double best = 0;
            for (int lib = 1; lib < kLibs; ++lib) {
                if (c.usable[lib] && (best == 0 || freshMedians[lib] < best)) {
                    best = freshMedians[lib];
                }
            }
            // The slowest of our loads is set against the fastest peer's median, not its worst.
            // With ours at a median of 8 ms and a worst of 11 against a peer's 10, the column
            // reads 0.80, 1.10.
            double worst = *std::max_element(fresh[0].begin(), fresh[0].end());
            if (best > 0) {
                (void)snprintf(freshText, sizeof freshText, "%.2f, %.2f", freshMedians[0] / best,
                               worst / best);
            }
        }
        for (int lib = 0; lib < kLibs; ++lib) {
            (void)snprintf(memoryText[lib], sizeof memoryText[lib], "-");
            if (c.usable[lib] && !memory[lib].empty()) {
                (void)snprintf(memoryText[lib], sizeof memoryText[lib], "%.2f",
                               *std::max_element(memory[lib].begin(), memory[lib].end()));
            }
        }
        printf("%-28s %8.2f %10s %10s %10s %16s | %-17s %7s | %5s %5s %5s %5s\n", c.name.c_str(),
               medians[0] * 1e3, ratios[1], ratios[2], ratios[3], fastest.c_str(), freshText, "",
               memoryText[0], memoryText[1], memoryText[2], memoryText[3]);
        FlushRow();
    }
}

// Each writer's file must load back (through our reader) to the picture
// before any of it is timed.
bool CheckEncoders(const Options& options, const std::string& dir, bool verbose,
                   bool freeImageReads) {
    bool ok = true;
    // Its files would then be as wrong, and our reader ends the run on them.
    if (!freeImageReads) {
        printf("  %-42s left out: its reader failed the decode check here\n", "FreeImage");
    }
    for (auto [width, height] : options.sizes) {
        for (bool flat : {false, true}) {
            Picture picture = MakePicture(width, height, flat);
            EncodeInput in = MakeEncodeInput(picture);
            for (bool rle : {false, true}) {
                for (int w = 0; w < kWriters; ++w) {
                    if (w == kWriteFreeImage && !freeImageReads) {
                        continue;
                    }
                    std::string path = dir + "/check-" + kWriterNames[w] + ".tga";
                    bool saved = Save(Writer(w), in, path.c_str(), rle);
                    Loaded back = saved ? Load(kOurs, path.c_str()) : Loaded();
                    std::string problem = Compare(back, picture, false);
                    back.Release();
                    // Removed each time, since later turns of the loops use the same name and must
                    // not find an old file.
                    unlink(path.c_str());
                    if (!problem.empty() || verbose) {
                        printf("  save %dx%d %s %s %-15s %s\n", width, height,
                               flat ? "flat " : "photo", rle ? "rle" : "raw", kWriterNames[w],
                               problem.empty() ? "loads back the same" : problem.c_str());
                    }
                    // Unlike in CheckDecoders, a peer's failure counts here as well, and main then
                    // skips the timing.
                    ok = ok && problem.empty();
                }
            }
            FreeImage_Unload(in.dib);
        }
    }
    return ok;
}

void RunEncode(const Options& options, const std::string& dir) {
    printf("\nEncode to files on disk: time ours / peer (ratio of medians of %d interleaved "
           "rounds)\n",
           options.rounds);
    printf("%-28s %8s %14s %10s %16s\n", "case", "ours ms", "stbi_write_tga", "FreeImage",
           "fastest");
    for (auto [width, height] : options.sizes) {
        for (bool flat : {false, true}) {
            Picture picture = MakePicture(width, height, flat);
            EncodeInput in = MakeEncodeInput(picture);
            // A save to a new path, and one over the file of the last round,
            // which ours writes beside and renames over it.
            for (bool rle : {false, true}) {
                // The new passes must come first: their last round leaves a file per writer, so
                // even round 0 of the replace passes has one to overwrite.
                for (bool replace : {false, true}) {
                    std::vector<double> times[kWriters];
                    for (int round = 0; round < options.rounds; ++round) {
                        for (int k = 0; k < kWriters; ++k) {
                            int w = (round + k) % kWriters;
                            std::string path = dir + "/save-" + kWriterNames[w] + ".tga";
                            // Done before the clock starts, so the time of the deletion is not
                            // counted as saving.
                            if (!replace) {
                                unlink(path.c_str());
                            }
                            double start = Now();
                            bool saved = Save(Writer(w), in, path.c_str(), rle);
                            times[w].push_back(Now() - start);
                            if (!saved) {
                                (void)fprintf(stderr, "%s failed\n", kWriterNames[w]);
                                exit(2);
                            }
                        }
                    }
                    double medians[kWriters];
                    bool usable[kWriters] = {true, true, true};
                    for (int w = 0; w < kWriters; ++w) {
                        medians[w] = Median(times[w]);
                    }
                    char name[64];
                    (void)snprintf(name, sizeof name, "%dx%d %s %s %s", width, height,
                                   flat ? "flat" : "photo", rle ? "rle" : "raw",
                                   replace ? "replace" : "new");
                    // The columns take writer 0 as ours, 1 as stbi_write_tga and 2 as FreeImage,
                    // so the order of Writer and kWriterNames has to match the heading.
                    printf("%-28s %8.2f %14.2f %10.2f %16s\n", name, medians[0] * 1e3,
                           medians[0] / medians[1], medians[0] / medians[2],
                           Fastest(medians, usable, 1, kWriters, kWriterNames).c_str());
                    FlushRow();
                }
            }
            FreeImage_Unload(in.dib);
        }
    }
    // The replace passes leave one file per writer behind. These go even with --keep, which covers
    // only the decode inputs.
    for (int w = 0; w < kWriters; ++w) {
        unlink((dir + "/save-" + kWriterNames[w] + ".tga").c_str());
    }
}

std::vector<Case> MakeCases(const Options& options, const std::string& dir) {
    std::vector<Case> cases;
    const int32_t warmWidth = 64, warmHeight = 32;
    for (auto [width, height] : options.sizes) {
        for (bool flat : {false, true}) {
            Picture source = MakePicture(width, height, flat);
            Picture warm = MakePicture(warmWidth, warmHeight, flat);
            // `kind` indexes kKinds and is also cast to Kind, so the table has to keep the enum's
            // order. It goes into the file name too, which keeps the paths of one size apart, as
            // in 2048x1024-photo-0.tga.
            for (int kind = 0; kind < int(sizeof kKinds / sizeof kKinds[0]); ++kind) {
                Case c;
                char name[64];
                (void)snprintf(name, sizeof name, "%dx%d %s %s", width, height,
                               flat ? "flat" : "photo", kKinds[kind].name);
                c.name = name;
                std::string stem = dir + "/" + std::to_string(width) + "x" +
                                   std::to_string(height) + (flat ? "-flat-" : "-photo-") +
                                   std::to_string(kind);
                c.path = stem + ".tga";
                c.warmPath = stem + "-warm.tga";
                WriteFile(c.path, FileBytes(source, Kind(kind), &c.expected));
                Picture ignored;
                WriteFile(c.warmPath, FileBytes(warm, Kind(kind), &ignored));
                cases.push_back(std::move(c));
            }
        }
    }
    return cases;
}

} // namespace

int main(int argc, char** argv) {
    PinAllocatorToFreshPages();
    FreeImage_Initialise(FALSE);
    // The child branch comes before any output, since the parent reads the child's stdout and
    // expects the result as its first line.
    if (argc == 5 && strcmp(argv[1], "--child") == 0) {
        const char* end = nullptr;
        int32_t lib = 0;
        if (!ParseNumber(argv[2], &end, 0, kLibs - 1, &lib) || *end != '\0') {
            Usage();
        }
        return RunChild(Lib(lib), argv[3], argv[4]);
    }
    Options options = Parse(argc, argv);
    bool ownDir = options.dir.empty();
    if (ownDir) {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/var/tmp") + "/codec-XXXXXX";
        // mkdtemp replaces the six X's in place, so it needs a writable copy with its own NUL; the
        // buffer then holds the real name.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) {
            perror(pattern.c_str());
            return 2;
        }
        options.dir = buffer.data();
    }

    printf("Inputs in %s\n", options.dir.c_str());
    std::vector<Case> cases;
    bool ok = true;
    if (options.decode) {
        cases = MakeCases(options, options.dir);
        printf("Decoded pixels:\n");
        ok = CheckDecoders(cases, options.check);
    }
    if (options.encode) {
        printf("Written files:\n");
        // One failed input is enough to leave FreeImage out of the writer check. With
        // --encode-only there are no cases and this stays true.
        bool freeImageReads = true;
        for (const Case& c : cases) {
            freeImageReads = freeImageReads && c.usable[kFreeImage];
        }
        // The call stands left of the && so that the writers are checked and reported even when
        // the decode check has failed.
        ok = CheckEncoders(options, options.dir, options.check, freeImageReads) && ok;
    }
    if (ok && !options.check) {
        if (options.decode) {
            RunDecode(cases, options);
        }
        if (options.encode) {
            RunEncode(options, options.dir);
        }
    }
    for (const Case& c : cases) {
        if (!options.keep) {
            unlink(c.path.c_str());
            unlink(c.warmPath.c_str());
        }
    }
    // A directory given with --dir is never removed. rmdir takes only an empty one, so the inputs
    // have to be deleted first.
    if (ownDir && !options.keep) {
        rmdir(options.dir.c_str());
    }
    FreeImage_DeInitialise();
    if (!ok) {
        printf("FAILED: our reader or writer does not give the expected pixels\n");
    }
    return ok ? 0 : 1;
}
