/*
 * Reads a host file byte by byte through its DOS name, on a drive mapped to a temporary folder.
 * One test seeks and compares each byte with a formula. The other tries names that must not open,
 * taking the result code after each.
 */
#include "platform/files/byte_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/files/dos_drives.h"
#include "platform/files/host_names.h"
#include "platform/host/io_result.h"
#include "support/fixture_drive.h"
#include "support/harness.h"
#include "support/temp_dir.h"

namespace {

class ByteFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetProgramState();
        ASSERT_TRUE(mapFixtureDrive(dir.path()));
    }
    TempDir dir;
};

TEST_F(ByteFileTest, BytesAtAnyPositionAcrossBlocksAndNothingPastTheEnd) {
    std::string bytes;
    // The byte at position p is p * 7 mod 256, so position 17 must hold 119 and position 9999 must
    // hold 105.
    for (int i = 0; i < 10000; ++i) bytes += static_cast<char>((i * 7) & 0xFF);
    dir.write("data file.bin", bytes);
    ByteFile f;
    ASSERT_TRUE(openByteFile(f, "DATAFI~1.BIN")) << takeIoResult();
    EXPECT_EQ(byteFileSize(f), 10000u);
    uint8_t b;
    for (uint64_t pos : {0ull, 4095ull, 4096ull, 9999ull, 17ull, 8191ull}) {
        seekByteFile(f, pos);
        ASSERT_TRUE(readByte(f, b)) << pos;
        EXPECT_EQ(b, static_cast<uint8_t>((pos * 7) & 0xFF)) << pos;
    }
    seekByteFile(f, 9999);
    EXPECT_TRUE(readByte(f, b));
    EXPECT_FALSE(readByte(f, b));  // the position has moved past the end
    // The low 32 bits of this position are zero: cut to 32 bits it would read byte 0 and succeed.
    seekByteFile(f, 1ull << 40);
    EXPECT_FALSE(readByte(f, b));
    closeByteFile(f);
    EXPECT_EQ(takeIoResult(), 0);
}

TEST_F(ByteFileTest, MissingFilesPipesAndDirectoriesAreNotOpened) {
    ByteFile f;
    EXPECT_FALSE(openByteFile(f, "NONE.ARC"));
    EXPECT_EQ(takeIoResult(), kDosFileNotFound);
    ASSERT_EQ(mkfifo(dir.file("pipe.arc").c_str(), 0644), 0);
    EXPECT_FALSE(openByteFile(f, "PIPE.ARC"));  // without waiting for a writer
    EXPECT_EQ(takeIoResult(), kDosAccessDenied);
    dir.mkdir("sub.arc");
    EXPECT_FALSE(openByteFile(f, "SUB.ARC"));
    EXPECT_EQ(takeIoResult(), kDosAccessDenied);
    dir.write("target", "x");
    // The target exists and is a plain file, so it is the link itself that is refused.
    ASSERT_EQ(symlink("target", dir.file("link.arc").c_str()), 0);
    EXPECT_FALSE(openByteFile(f, "LINK.ARC"));
    EXPECT_NE(takeIoResult(), 0);
}

}  // namespace
