// A file read as single bytes at chosen positions (the archive reader's
// member headers), through a block buffer so that reading a header byte by
// byte costs one host read.
#pragma once

#include <cstdint>
#include <string_view>

struct ByteFile {
    int fd = -1;
    uint64_t size = 0;
    uint64_t position = 0;
    uint64_t bufferStart = 0;
    uint32_t bufferLength = 0;
    unsigned char buffer[4096];
};

// How a byte file is opened: for reading, never through a link, and without
// waiting, so that a pipe put in the file's place since it was listed
// cannot hold the reader up.
extern const int kByteFileOpenFlags;

// Opens an existing regular file by its DOS name (a path through the drive
// table) for reading. A failure leaves the DOS code (2 not found, 5 not a
// regular file or not readable) and false. Pipes and devices are never read.
// A file of a volume being read is opened through its walk instead
// (openWalkByteFile, dir_walk.h).
bool openByteFile(ByteFile& file, std::string_view dosName);
// Takes over `fd`, opened with kByteFileOpenFlags, as the byte file; false
// with the DOS code 5, and `fd` closed, when it is no regular file.
bool adoptByteFile(ByteFile& file, int fd);
uint64_t byteFileSize(const ByteFile& file);
void seekByteFile(ByteFile& file, uint64_t position);
// The byte at the position, which then advances; false at or past the end,
// or when the host read fails.
bool readByte(ByteFile& file, uint8_t& byte);
void closeByteFile(ByteFile& file);
