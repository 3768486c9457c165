// A save replaces the file at its path only once the new picture is complete:
// one that fails leaves the old file as it was, and one that succeeds leaves
// exactly the bytes a save to a new path gives.

#include "support/helpers.h"

#include "image/tga.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using Row = std::vector<CColor>;
namespace fs = std::filesystem;

// Neighbours differ, so that run-length files are about as large as raw ones.
Row Picture(int32_t width, int32_t height, uint32_t seed) {
    Row pixels;
    for (uint32_t k = 0; k < uint32_t(width) * uint32_t(height); ++k) {
        pixels.push_back(CColor((seed + k) * 2654435761u));
    }
    return pixels;
}

// The names in a folder, sorted, as UTF-8.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::u8path(folder))) {
        std::string name = entry.path().filename().u8string();
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class TGASaveTest : public ::testing::Test {
  protected:
    TempDir dir;

    // The bytes a save of the picture to a path where nothing was gives.
    Bytes Fresh(int32_t width, int32_t height, const Row& pixels, bool rle) {
        std::string path = dir.File("fresh.tga");
        g_tga.Save(path.c_str(), width, height, pixels.data(), rle);
        Bytes bytes = ReadWholeFile(path);
        EXPECT_EQ(remove(path.c_str()), 0);
        return bytes;
    }
};

// Names with letters beyond ASCII, in UTF-8, are the same names on disk on
// every host, whether the save makes the file or replaces it, and the error
// lines give them byte for byte.
TEST_F(TGASaveTest, NonAsciiNamesAreTheSameOnDisk) {
    const std::string name = "\xC3\x86r\xC3\xB8-\xD0\xB6\xD1\x83\xD0\xBA.tga"; // Ærø-жук.tga
    const std::string path = dir.File(name);
    const struct {
        int32_t width, height;
        bool rle;
    } saves[] = {{3, 2, false}, {2, 3, true}};
    for (const auto& save : saves) {
        const Row pixels = Picture(save.width, save.height, uint32_t(save.width));
        g_tga.Save(path.c_str(), save.width, save.height, pixels.data(), save.rle);
        int32_t width = 0, height = 0;
        CColor* loaded = g_tga.Load(path.c_str(), &width, &height);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(Row(loaded, loaded + size_t(width) * size_t(height)), pixels);
        delete[] loaded;
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{name});
    }
    const std::string missing = dir.File("\xD0\xBD\xD0\xB5\xD1\x82/" + name); // нет/
    int32_t width = 0, height = 0;
    EXPECT_EXIT_OUTPUT(g_tga.Load(missing.c_str(), &width, &height), 1,
                       missing + " : Error while opening file\n");
    const Row pixels = Picture(3, 2, 0);
    EXPECT_EXIT_OUTPUT(g_tga.Save(missing.c_str(), 3, 2, pixels.data(), false), 1,
                       missing + " : Error while opening file\n");
}

TEST_F(TGASaveTest, ReplacingGivesTheBytesOfANewFile) {
    const Row old = Picture(100, 100, 7), picture = Picture(40, 30, 8);
    const std::string path = dir.File("pic.tga");
    for (bool rle : {false, true}) {
        const Bytes expected = Fresh(40, 30, picture, rle);
        g_tga.Save(path.c_str(), 100, 100, old.data(), !rle);
        g_tga.Save(path.c_str(), 40, 30, picture.data(), rle);
        EXPECT_EQ(ReadWholeFile(path), expected) << (rle ? "run-length" : "raw");
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"pic.tga"});
    }
}

// A process that ends during a save, on a failure elsewhere, leaves the old
// file and removes the new one.
TEST_F(TGASaveTest, ExitDuringASaveRemovesTheNewFile) {
    const std::string path = dir.Write("pic.tga", {'o', 'l', 'd'});
    EXPECT_EXIT_OUTPUT(
        {
            FileHandle* handle = g_file.OpenReplacing(path.c_str());
            g_file.WriteU32(handle, 0x12345678);
            g_file.Fail("Error while reading file", "other.tga");
        },
        1, "other.tga : Error while reading file\n");
    EXPECT_EQ(ReadWholeFile(path), Bytes({'o', 'l', 'd'}));
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"pic.tga"});
}

// Until it is closed, the new file waits beside its target, hidden and named
// after it; the folder ends at the host's last separator, so a backslash
// separates on Windows and is part of a name elsewhere.
TEST_F(TGASaveTest, NewFileWaitsHiddenBesideItsTarget) {
    struct Case {
        const char* separator;
        const char* name;
    };
    const Case cases[] = {
        {"/", "pic.tga"},
        BackslashSeparates() ? Case{"\\", "pic.tga"} : Case{"/", "back\\slash.tga"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Path() + c.separator + c.name;
        WriteWholeFile(path, {'o', 'l', 'd'});
        FileHandle* handle = g_file.OpenReplacing(path.c_str());
        g_file.WriteU32(handle, 0x12345678);
        const std::vector<std::string> entries = Entries(dir.Path());
        const std::string prefix = "." + std::string(c.name) + ".";
        ASSERT_EQ(entries.size(), 2u) << path;
        EXPECT_EQ(entries[0].substr(0, prefix.size()), prefix) << path;
        EXPECT_EQ(entries[0].size(), prefix.size() + 16) << path;
        EXPECT_EQ(entries[0].find_first_not_of("0123456789abcdef", prefix.size()),
                  std::string::npos)
            << path;
        EXPECT_EQ(entries[1], c.name) << path;
        g_file.Close(handle);
        EXPECT_EQ(ReadWholeFile(path), Bytes({0x78, 0x56, 0x34, 0x12})) << path;
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{c.name}) << path;
        EXPECT_EQ(remove(path.c_str()), 0) << path;
    }
}

// A 400 x 400 picture is 640 018 bytes, raw or run-length, a 10 x 10 one
// 418: the first fails in a write, the second when the close flushes it. A
// limit of the file size stands for a disk that fills up, or a quota.
TEST_F(TGASaveTest, FailedSaveLeavesTheOldFileWhole) {
    if (const char* reason = NoFileSizeLimit()) {
        GTEST_SKIP() << reason;
    }
    const struct {
        int32_t side;
        bool rle;
        bool old;
        const char* line;
    } cases[] = {
        {400, false, true, "Error while writing file"},
        {400, true, true, "Error while writing file"},
        {400, false, false, "Error while writing file"},
        {10, false, true, "Error while closing file"},
        {10, true, false, "Error while closing file"},
    };
    const std::string path = dir.File("pic.tga");
    const Row old = Picture(100, 100, 1);
    const Row big = Picture(400, 400, 2);
    for (const auto& c : cases) {
        std::string name = std::to_string(c.side) + (c.rle ? " run-length" : " raw") +
                           (c.old ? " over an old file" : " to a new path");
        (void)remove(path.c_str());
        Bytes before;
        if (c.old) {
            g_tga.Save(path.c_str(), 100, 100, old.data(), false);
            before = ReadWholeFile(path);
            ASSERT_EQ(before.size(), 40018u);
        }
        const uint64_t limit = c.side == 400 ? 200000 : 100;
        EXPECT_EXIT_OUTPUT(
            {
                LimitFileSize(limit);
                g_tga.Save(path.c_str(), c.side, c.side, big.data(), c.rle);
            },
            1, path + " : " + c.line + "\n")
            << name;
        if (c.old) {
            EXPECT_EQ(ReadWholeFile(path), before) << name;
            EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"pic.tga"}) << name;
        } else {
            EXPECT_THAT(Entries(dir.Path()), ::testing::IsEmpty()) << name;
        }
    }
}

TEST_F(TGASaveTest, ReplacedFileKeepsItsModeAndOwner) {
    if (const char* reason = NoFileModes()) {
        GTEST_SKIP() << reason;
    }
    const Row picture = Picture(20, 10, 3);
    const Bytes expected = Fresh(20, 10, picture, true);
    const std::string path = dir.Write("pic.tga", Bytes(50, 0xEE));
    const bool root = RunningAsRoot();
    if (root) {
        ASSERT_TRUE(GiveToNobody(path)) << strerror(errno);
    }
    for (uint32_t mode : {0640u, 0604u, 0775u, 02660u}) {
        ASSERT_EQ(chmod(path.c_str(), mode), 0) << strerror(errno);
        g_tga.Save(path.c_str(), 20, 10, picture.data(), true);
        EXPECT_EQ(ReadWholeFile(path), expected);
        EXPECT_EQ(FileMode(path), mode) << std::oct << mode;
        if (root) {
            const FileOwner owner = OwnerOf(path);
            EXPECT_EQ(owner.user, kNobody);
            EXPECT_EQ(owner.group, kNobody);
        }
    }
}

// A new file gets what fopen would give it: 0666 less the umask.
TEST_F(TGASaveTest, NewFileGetsTheModeOfFopen) {
    if (const char* reason = NoUmask()) {
        GTEST_SKIP() << reason;
    }
    const Row picture = Picture(2, 2, 4);
    for (uint32_t mask : {022u, 027u, 077u, 0u}) {
        const uint32_t previous = SetUmask(mask);
        std::string path = dir.File("new-" + std::to_string(mask) + ".tga");
        g_tga.Save(path.c_str(), 2, 2, picture.data(), false);
        std::string reference = dir.File("fopen-" + std::to_string(mask));
        FILE* stream = fopen(reference.c_str(), "wb");
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(fclose(stream), 0);
        SetUmask(previous);
        EXPECT_EQ(FileMode(path), 0666 & ~mask) << std::oct << mask;
        EXPECT_EQ(FileMode(path), FileMode(reference)) << std::oct << mask;
    }
}

// A link stays a link, the file it names is replaced, in its own folder; a
// dangling link and a file of two names are written in place, as fopen does.
TEST_F(TGASaveTest, LinksAreKept) {
    if (const char* reason = NoSymbolicLinks()) {
        GTEST_SKIP() << reason;
    }
    const Row picture = Picture(5, 5, 5);
    const Bytes expected = Fresh(5, 5, picture, false);
    ASSERT_TRUE(fs::create_directory(dir.File("sub")));
    const std::string real = dir.Write("sub/real.tga", Bytes(9, 1));
    const std::string link = dir.File("link.tga");
    std::error_code error;
    fs::create_symlink("sub/real.tga", link, error);
    ASSERT_FALSE(error) << error.message();
    g_tga.Save(link.c_str(), 5, 5, picture.data(), false);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(ReadWholeFile(real), expected);
    EXPECT_EQ(Entries(dir.File("sub")), std::vector<std::string>{"real.tga"});

    const std::string dangling = dir.File("dangling.tga");
    fs::create_symlink("sub/made.tga", dangling, error);
    ASSERT_FALSE(error) << error.message();
    g_tga.Save(dangling.c_str(), 5, 5, picture.data(), false);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dangling)));
    EXPECT_EQ(ReadWholeFile(dir.File("sub/made.tga")), expected);

    if (const char* reason = NoHardLinks()) {
        GTEST_SKIP() << reason;
    }
    const std::string second = dir.File("second-name.tga");
    fs::create_hard_link(real, second, error);
    ASSERT_FALSE(error) << error.message();
    const Row other = Picture(3, 1, 6);
    g_tga.Save(real.c_str(), 3, 1, other.data(), false);
    EXPECT_EQ(ReadWholeFile(second), ReadWholeFile(real));
    EXPECT_EQ(ReadWholeFile(second).size(), 18u + 3 * 4);
}

// What cannot be replaced is written in place: a device, a FIFO. As root,
// the devices are nodes of the test's own, so that a save that wrongly
// replaced them would not take the system's.
TEST_F(TGASaveTest, DevicesAndFifosAreWrittenInPlace) {
    for (const char* reason : {NoDeviceNodes(), NoFifos(), NoThreads()}) {
        if (reason != nullptr) {
            GTEST_SKIP() << reason;
        }
    }
    std::string null = "/dev/null", full = "/dev/full";
    if (RunningAsRoot()) {
        null = dir.File("null");
        full = dir.File("full");
        ASSERT_TRUE(MakeCharacterDevice(null, 1, 3)) << strerror(errno);
        ASSERT_TRUE(MakeCharacterDevice(full, 1, 7)) << strerror(errno);
    }
    const Row picture = Picture(64, 64, 9);
    g_tga.Save(null.c_str(), 64, 64, picture.data(), true);
    EXPECT_EXIT_OUTPUT(g_tga.Save(full.c_str(), 64, 64, picture.data(), false), 1,
                       full + " : Error while writing file\n");
    EXPECT_TRUE(fs::is_character_file(null));
    EXPECT_TRUE(fs::is_character_file(full));

    const Bytes expected = Fresh(64, 64, picture, false);
    const std::string fifo = dir.File("fifo");
    ASSERT_TRUE(MakeFifo(fifo)) << strerror(errno);
    Bytes read;
    std::thread reader([&] { read = ReadWholeFile(fifo); });
    g_tga.Save(fifo.c_str(), 64, 64, picture.data(), false);
    reader.join();
    EXPECT_EQ(read, expected);
    std::vector<std::string> expectedEntries = {"fifo"};
    if (RunningAsRoot()) {
        expectedEntries = {"fifo", "full", "null"};
    }
    EXPECT_EQ(Entries(dir.Path()), expectedEntries);
}

// A link through /proc names a file that a process holds open, here this
// one's standard output, a log it appends to: written in place (truncated, as
// fopen does), so that the process keeps writing to the file at that path.
TEST_F(TGASaveTest, OpenFilesOfTheProcessAreWrittenInPlace) {
    if (const char* reason = NoOpenFileLinks()) {
        GTEST_SKIP() << reason;
    }
    const Row picture = Picture(4, 4, 11);
    Bytes expected = Fresh(4, 4, picture, false);
    expected.insert(expected.end(), {'e', 'n', 'd'});
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        const std::string log = dir.Write("log", {'l', 'o', 'g'});
        EXPECT_EXIT(
            {
                AppendStdoutTo(log);
                g_tga.Save(name, 4, 4, picture.data(), false);
                printf("end");
                exit(0);
            },
            ::testing::ExitedWithCode(0), "")
            << name;
        EXPECT_EQ(ReadWholeFile(log), expected) << name;
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"log"}) << name;
    }
}

// Where no file can be made beside it, a writable file is still saved (in
// place); a file that may not be written is refused as ever, even in a
// folder where a new file could take its place. Root, for whom modes do not
// count, saves as nobody, for whom the modes below say the same as for the
// owner.
TEST_F(TGASaveTest, FolderAndFileRightsDecideAsBefore) {
    if (const char* reason = NoFileModes()) {
        GTEST_SKIP() << reason;
    }
    const bool root = RunningAsRoot();
    if (const char* reason = NoOtherUsers(); root && reason != nullptr) {
        GTEST_SKIP() << reason;
    }
    const struct {
        uint32_t folder, file;
        bool saved;
    } cases[] = {
        {0555, 0666, true},  // no file can be made in the folder: in place
        {0777, 0666, true},  // both writable: replaced
        {0777, 0444, false}, // the file may not be written
        {0555, 0444, false},
    };
    const Row picture = Picture(30, 30, 10);
    const Bytes expected = Fresh(30, 30, picture, false);
    const Bytes before = {'k', 'e', 'e', 'p'};
    // The test's own folder must let nobody through.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0) << strerror(errno);
    int number = 0;
    for (const auto& c : cases) {
        std::string folder = dir.File("folder-" + std::to_string(number++));
        ASSERT_TRUE(fs::create_directory(folder));
        ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
        std::string path = folder + "/pic.tga";
        WriteWholeFile(path, before);
        ASSERT_EQ(chmod(path.c_str(), c.file), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folder), 0);
        std::ostringstream name;
        name << std::oct << "folder " << c.folder << ", file " << c.file;
        EXPECT_EXIT_OUTPUT(
            {
                if (root) {
                    BecomeNobody();
                }
                g_tga.Save(path.c_str(), 30, 30, picture.data(), false);
                exit(0);
            },
            c.saved ? 0 : 1, c.saved ? "" : path + " : Error while opening file\n")
            << name.str();
        EXPECT_EQ(ReadWholeFile(path), c.saved ? expected : before) << name.str();
        EXPECT_EQ(Entries(folder), std::vector<std::string>{"pic.tga"}) << name.str();
        // So that the fixture can remove it.
        ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    }
}

} // namespace
