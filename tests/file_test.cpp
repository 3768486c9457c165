#include "support/helpers.h"

#include "io/file.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

class FileTest : public ::testing::Test {
  protected:
    TempDir dir;
};

// A path longer than Windows' old limit of 260 characters (the viewer's
// manifest declares it long-path aware) is written and read like any other.
TEST_F(FileTest, PathsPast260CharactersWork) {
    std::string folder = dir.Path();
    while (folder.size() <= 300) {
        folder += "/a-folder-name-of-forty-characters-long-";
    }
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/long.bin";
    ASSERT_GT(path.size(), 300u);
    FileHandle* out = g_file.Open(path.c_str(), "wb");
    g_file.WriteU32(out, 0x01020304u);
    g_file.Close(out);
    FileHandle* in = g_file.Open(path.c_str(), "rb");
    EXPECT_EQ(g_file.ReadU32(in), 0x01020304u);
    g_file.Close(in);
}

// Each typed writer lays its value out least significant byte first, and the
// matching reader gives the same value back from those bytes.
TEST_F(FileTest, TypedValuesRoundTripLittleEndian) {
    std::string path = dir.File("typed.bin");
    FileHandle* out = g_file.Open(path.c_str(), "wb");
    g_file.WriteU8(out, 0xFE);
    g_file.WriteS8(out, -2);
    g_file.WriteU16(out, 0x1234);
    g_file.WriteS16(out, -2);
    g_file.WriteU32(out, 0x89ABCDEFu);
    g_file.WriteS32(out, -123456789);
    g_file.WriteU64(out, 0x0102030405060708ull);
    g_file.WriteS64(out, INT64_MIN);
    g_file.WriteFloat(out, -1.5f);
    g_file.WriteDouble(out, 1.0);
    g_file.Close(out);

    const Bytes expected = {
        0xFE,                                           // U8
        0xFE,                                           // S8 -2
        0x34, 0x12,                                     // U16
        0xFE, 0xFF,                                     // S16 -2
        0xEF, 0xCD, 0xAB, 0x89,                         // U32
        0xEB, 0x32, 0xA4, 0xF8,                         // S32 -123456789
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, // U64
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, // S64 min
        0x00, 0x00, 0xC0, 0xBF,                         // float -1.5
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, // double 1.0
    };
    EXPECT_EQ(ReadWholeFile(path), expected);

    FileHandle* in = g_file.Open(path.c_str(), "rb");
    EXPECT_EQ(g_file.ReadU8(in), 0xFE);
    EXPECT_EQ(g_file.ReadS8(in), -2);
    EXPECT_EQ(g_file.ReadU16(in), 0x1234);
    EXPECT_EQ(g_file.ReadS16(in), -2);
    EXPECT_EQ(g_file.ReadU32(in), 0x89ABCDEFu);
    EXPECT_EQ(g_file.ReadS32(in), -123456789);
    EXPECT_EQ(g_file.ReadU64(in), 0x0102030405060708ull);
    EXPECT_EQ(g_file.ReadS64(in), INT64_MIN);
    EXPECT_EQ(g_file.ReadFloat(in), -1.5f);
    EXPECT_EQ(g_file.ReadDouble(in), 1.0);
    EXPECT_EQ(g_file.Tell(in), int32_t(expected.size()));
    g_file.Close(in);
}

TEST_F(FileTest, SignedAndUnsignedReadTheSameBytes) {
    std::string path = dir.Write("signs.bin", {0xFF, 0xFF, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    FileHandle* in = g_file.Open(path.c_str(), "rb");
    EXPECT_EQ(g_file.ReadU8(in), 255);
    g_file.Seek(in, 0, SEEK_SET);
    EXPECT_EQ(g_file.ReadS8(in), -1);
    EXPECT_EQ(g_file.ReadU16(in), 0x00FF);
    g_file.Seek(in, 3, SEEK_SET);
    EXPECT_EQ(g_file.ReadS32(in), 128);
    EXPECT_EQ(g_file.ReadS64(in), -128);
    g_file.Close(in);
}

TEST_F(FileTest, NaNKeepsItsBitPattern) {
    std::string path = dir.File("nan.bin");
    uint64_t bits = 0x7FF8000000000123ull;
    double value;
    memcpy(&value, &bits, 8);
    FileHandle* out = g_file.Open(path.c_str(), "wb");
    g_file.WriteDouble(out, value);
    g_file.Close(out);
    FileHandle* in = g_file.Open(path.c_str(), "rb");
    double back = g_file.ReadDouble(in);
    g_file.Close(in);
    uint64_t backBits;
    memcpy(&backBits, &back, 8);
    EXPECT_EQ(backBits, bits);
}

TEST_F(FileTest, PositionsAndZeroByteTransfers) {
    Bytes bytes(100);
    for (size_t k = 0; k < bytes.size(); ++k) {
        bytes[k] = uint8_t(k);
    }
    std::string path = dir.Write("positions.bin", bytes);
    FileHandle* in = g_file.Open(path.c_str(), "rb");
    EXPECT_EQ(g_file.Tell(in), 0);
    EXPECT_EQ(g_file.Remaining(in), 100);
    uint8_t header[18];
    g_file.Read(in, header, 18);
    EXPECT_EQ(g_file.Tell(in), 18);
    EXPECT_EQ(header[17], 17);
    EXPECT_EQ(g_file.Remaining(in), 82);
    EXPECT_EQ(g_file.Tell(in), 18) << "Remaining must not move the position";

    g_file.Read(in, nullptr, 0);
    g_file.Write(in, nullptr, 0);
    EXPECT_EQ(g_file.Tell(in), 18);

    g_file.Seek(in, -1, SEEK_END);
    EXPECT_EQ(g_file.ReadU8(in), 99);
    g_file.Seek(in, 10, SEEK_CUR); // past the end is allowed
    EXPECT_EQ(g_file.Tell(in), 110);
    EXPECT_EQ(g_file.Remaining(in), 0);
    g_file.Close(in);
}

TEST_F(FileTest, ReadingExactlyToTheEndSucceeds) {
    std::string path = dir.Write("four.bin", {1, 2, 3, 4});
    FileHandle* in = g_file.Open(path.c_str(), "rb");
    EXPECT_EQ(g_file.ReadU32(in), 0x04030201u);
    g_file.Close(in);
}

// Every failure prints one line naming the file and ends with status 1.
TEST_F(FileTest, FailuresPrintTheirLine) {
    std::string four = dir.Write("four.bin", {1, 2, 3, 4});
    std::string missing = dir.File("missing.tga");
    const char* fourPath = four.c_str();

    EXPECT_EXIT_OUTPUT(g_file.Open(missing.c_str(), "rb"), 1,
                       missing + " : Error while opening file\n");
    EXPECT_EXIT_OUTPUT(g_file.Open("no-such-dir/x.tga", "wb"), 1,
                       "no-such-dir/x.tga : Error while opening file\n");
    EXPECT_EXIT_OUTPUT(
        {
            FileHandle* in = g_file.Open(fourPath, "rb");
            g_file.ReadU32(in);
            g_file.ReadU8(in);
        },
        1, four + " : Error while reading file\n");
    EXPECT_EXIT_OUTPUT(
        {
            FileHandle* in = g_file.Open(fourPath, "rb");
            g_file.ReadU64(in);
        },
        1, four + " : Error while reading file\n");
    EXPECT_EXIT_OUTPUT(
        {
            FileHandle* in = g_file.Open(fourPath, "rb");
            g_file.Seek(in, 100, SEEK_SET);
            g_file.ReadU8(in);
        },
        1, four + " : Error while reading file\n");
    EXPECT_EXIT_OUTPUT(
        {
            FileHandle* in = g_file.Open(fourPath, "rb");
            g_file.Seek(in, -1, SEEK_SET);
        },
        1, four + " : Error while seeking file\n");
    EXPECT_EXIT_OUTPUT(
        {
            FileHandle* in = g_file.Open(fourPath, "rb");
            g_file.WriteU8(in, 1); // a read-only stream
            g_file.Close(in);
        },
        // Where the C library keeps the refused byte buffered, the close
        // fails too.
        1,
        four + " : Error while writing file\n" +
            (RefusedWriteFailsTheClose() ? four + " : Error while closing file\n" : ""));
    EXPECT_EXIT_OUTPUT(g_file.Fail("Custom message", "some/path"), 1,
                       "some/path : Custom message\n");
}

TEST_F(FileTest, ReadingADirectoryFails) {
    std::string path = dir.Path();
    EXPECT_EXIT_OUTPUT(
        {
            FileHandle* in = g_file.Open(path.c_str(), "rb");
            g_file.ReadU8(in);
        },
        1,
        path + (DirectoriesOpenAsFiles() ? " : Error while reading file\n"
                                         : " : Error while opening file\n"));
}

// A position past 2 GiB has no 32-bit answer; Tell refuses it instead of
// handing back a wrapped number.
TEST_F(FileTest, TellBeyond32BitsFails) {
    std::string path = dir.Write("small.bin", {1});
    EXPECT_EXIT_OUTPUT(
        {
            FileHandle* in = g_file.Open(path.c_str(), "rb");
            g_file.Seek(in, 0x40000000, SEEK_SET);
            g_file.Seek(in, 0x40000000, SEEK_CUR);
            g_file.Tell(in);
        },
        1, path + " : Error while telling file\n");
}

// A file past 2 GiB, sparse so that it takes no disk: its size, seeks near
// its end and its last bytes, on 32-bit hosts as well. The file is made
// through the C++ library, whose streams have 64-bit offsets everywhere.
TEST_F(FileTest, FilesPast2GiBReadToTheirEnd) {
    const int64_t size = (int64_t(1) << 31) + 4096;
    const char tail[8] = {'l', 'a', 's', 't', 1, 2, 3, 4};
    std::string path = dir.File("large.bin");
    {
        std::ofstream out(path, std::ios::binary);
        out.seekp(std::streamoff(size - int64_t(sizeof tail)));
        out.write(tail, sizeof tail);
        out.close();
        if (!out) {
            GTEST_SKIP() << "no file of " << size << " bytes can be made in " << dir.Path();
        }
    }

    FileHandle* in = g_file.Open(path.c_str(), "rb");
    EXPECT_EQ(g_file.Remaining(in), size);
    g_file.Seek(in, -int32_t(sizeof tail), SEEK_END);
    EXPECT_EQ(g_file.Remaining(in), int64_t(sizeof tail));
    char back[sizeof tail];
    g_file.Read(in, back, 4);
    g_file.Seek(in, -2, SEEK_CUR);
    g_file.Read(in, back + 2, 2);
    EXPECT_EQ(g_file.ReadU32(in), 0x04030201u);
    EXPECT_EQ(memcmp(back, tail, 4), 0);
    EXPECT_EQ(g_file.Remaining(in), 0);
    // The hole reads as zeros.
    g_file.Seek(in, INT32_MAX, SEEK_SET);
    EXPECT_EQ(g_file.ReadU8(in), 0);
    g_file.Close(in);

    // A position there has no 32-bit answer.
    EXPECT_EXIT_OUTPUT(
        {
            FileHandle* end = g_file.Open(path.c_str(), "rb");
            g_file.Seek(end, 0, SEEK_END);
            g_file.Tell(end);
        },
        1, path + " : Error while telling file\n");
}

TEST_F(FileTest, PipesCannotTellOrMeasure) {
    if (const char* reason = NoFifos()) {
        GTEST_SKIP() << reason;
    }
    std::string fifo = dir.File("fifo");
    ASSERT_TRUE(MakeFifo(fifo));
    // Read and write at once, so that opening does not wait for a peer.
    FileHandle* handle = g_file.Open(fifo.c_str(), "r+b");
    EXPECT_EQ(g_file.Remaining(handle), -1);
    g_file.Close(handle);
    EXPECT_EXIT_OUTPUT(
        {
            FileHandle* pipe = g_file.Open(fifo.c_str(), "r+b");
            g_file.Tell(pipe);
        },
        1, fifo + " : Error while telling file\n");
}

// On a full disk the write that overflows the stream's buffer fails, and the
// stream drops what it could not flush; a failure while bytes are still
// buffered makes the close fail as well: two lines, the failure's first.
TEST_F(FileTest, FullDiskReportsWriteAndClose) {
    if (const char* reason = NoFullDisk()) {
        GTEST_SKIP() << reason;
    }
    // Where the C library drops the buffered bytes when their flush fails,
    // the close after the failed seek has nothing left to fail on.
    const char* kSeekOnFullDisk =
        FailedFlushDropsTheBuffer()
            ? "/dev/full : Error while seeking file\n"
            : "/dev/full : Error while seeking file\n/dev/full : Error while closing file\n";
    EXPECT_EXIT_OUTPUT(
        {
            FileHandle* out = g_file.Open("/dev/full", "wb");
            std::vector<uint8_t> block(1 << 16, 0xAB);
            g_file.WriteU8(out, 1);
            g_file.Write(out, block.data(), block.size());
        },
        1, "/dev/full : Error while writing file\n");
    EXPECT_EXIT_OUTPUT(
        {
            FileHandle* out = g_file.Open("/dev/full", "wb");
            g_file.WriteU32(out, 7);
            g_file.Seek(out, 0, 12345);
        },
        1, kSeekOnFullDisk);
    EXPECT_EXIT_OUTPUT(
        {
            FileHandle* out = g_file.Open("/dev/full", "wb");
            g_file.WriteU32(out, 7);
            g_file.Close(out);
        },
        1, "/dev/full : Error while closing file\n");
}

} // namespace
