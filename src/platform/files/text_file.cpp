#include "platform/files/text_file.h"

#include <cerrno>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/atomic_replace.h"
#include "platform/files/dos_drives.h"
#include "platform/host/io_result.h"

namespace {

size_t bufferSize = size_t{1} << 20;

void resetFile(TextFile& file) {
    file.fd = -1;
    file.writing = false;
    file.failed = false;
    file.hostEnd = false;
    file.hostOffset = 0;
    file.keepsFailureCode = false;
    file.failureCode = 0;
    file.pos = 0;
    file.end = 0;
    file.summing = false;
    file.checksum = 1;
    file.summedTo = 0;
}

void takeBuffer(TextFile& file) {
    if (!file.buffer || file.capacity != bufferSize) {
        file.buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
        file.capacity = bufferSize;
    }
}

}  // namespace

TextFile::~TextFile() {
    if (fd >= 0) discardTextFile(*this);
}

namespace {

// The blocks of 32 bytes of a run, added to the two sums: each block adds
// 32 times the first sum before it and its bytes weighted 32 down to 1 to
// the second sum, and its bytes to the first; so over the blocks of a run
// the second sum gains 32 times the first sums before each block, which are
// summed as the blocks go, and every block's weighted bytes. Within a run
// (5,552 bytes at the most) no lane overflows.
#if defined(__SSE2__)
void sumBlocksSse2(const unsigned char* p, size_t blocks, uint32_t& first, uint64_t& second) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights0 = _mm_setr_epi16(32, 31, 30, 29, 28, 27, 26, 25);
    const __m128i weights1 = _mm_setr_epi16(24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i weights2 = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weights3 = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    __m128i sums = zero, sumsBefore = zero, weighted = zero;
    for (size_t b = 0; b < blocks; ++b, p += 32) {
        __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        sumsBefore = _mm_add_epi32(sumsBefore, sums);
        sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_sad_epu8(low, zero), _mm_sad_epu8(high, zero)));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), weights0));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), weights1));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), weights2));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), weights3));
    }
    // The sums of bytes stand in the low halves of two 64-bit lanes, the
    // weighted bytes in four 32-bit ones.
    alignas(16) uint32_t lanes[3][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), sums);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), sumsBefore);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), weighted);
    second += 32ull * blocks * first + 32ull * (lanes[1][0] + lanes[1][2]) + lanes[2][0] + lanes[2][1] + lanes[2][2] +
              lanes[2][3];
    first += lanes[0][0] + lanes[0][2];
}

// The same with a block in one 256-bit register, on processors that have
// AVX2 (most of those made since 2013): twice the bytes a step, the
// weighted bytes taken by one multiply of bytes and one of pairs.
__attribute__((target("avx2"))) void sumBlocksAvx2(const unsigned char* p, size_t blocks, uint32_t& first,
                                                   uint64_t& second) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                             14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i sums = zero, sumsBefore = zero, weighted = zero;
    for (size_t b = 0; b < blocks; ++b, p += 32) {
        __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        sumsBefore = _mm256_add_epi32(sumsBefore, sums);
        sums = _mm256_add_epi32(sums, _mm256_sad_epu8(block, zero));
        // Two bytes weighted come to 255 * 63 at the most: within the
        // multiply's signed 16 bits.
        weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(block, weights), ones));
    }
    // The sums of bytes stand in the low halves of four 64-bit lanes, the
    // weighted bytes in eight 32-bit ones.
    alignas(32) uint32_t lanes[3][8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), sums);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), sumsBefore);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), weighted);
    uint64_t before = 0, weightedSum = 0;
    uint32_t blockSums = 0;
    for (int i = 0; i < 8; i += 2) {
        before += lanes[1][i];
        blockSums += lanes[0][i];
    }
    for (int i = 0; i < 8; ++i) weightedSum += lanes[2][i];
    second += 32ull * blocks * first + 32ull * before + weightedSum;
    first += blockSums;
}

// Asked while the program's statics are made: the processor's features are
// read first, in case that has not been done before.
bool processorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool checksumWide = processorHasAvx2();
#endif

}  // namespace

uint32_t textChecksumOf(std::string_view bytes, uint32_t start) {
    // The sums are taken modulo 65521 only every 5552 bytes: no more can
    // pass before the second sum could overflow 32 bits.
    constexpr uint32_t kModulus = 65521;
    constexpr size_t kRun = 5552;
    uint32_t first = start & 0xFFFF;
    uint64_t second = start >> 16;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        size_t run = left < kRun ? left : kRun;
        left -= run;
        size_t blocks = run / 32;
        run -= blocks * 32;
#if defined(__SSE2__)
        if (blocks > 0) {
            if (checksumWide)
                sumBlocksAvx2(p, blocks, first, second);
            else
                sumBlocksSse2(p, blocks, first, second);
            p += blocks * 32;
        }
#else
        for (; blocks > 0; --blocks, p += 32) {
            uint32_t sum = 0, weighted = 0;
            for (int i = 0; i < 32; ++i) {
                sum += p[i];
                weighted += static_cast<uint32_t>(32 - i) * p[i];
            }
            second += 32ull * first + weighted;
            first += sum;
        }
#endif
        for (; run > 0; --run) {
            first += *p++;
            second += first;
        }
        first %= kModulus;
        second %= kModulus;
    }
    return static_cast<uint32_t>(second << 16) | first;
}

bool setTextChecksumWide(bool wide) {
#if defined(__SSE2__)
    if (wide && !processorHasAvx2()) return false;
    checksumWide = wide;
    return true;
#else
    return !wide;
#endif
}

void sumTextBytes(TextFile& file, size_t upTo) {
    if (!file.summing || upTo <= file.summedTo) return;
    file.checksum = textChecksumOf(std::string_view(file.buffer.get() + file.summedTo, upTo - file.summedTo), file.checksum);
    file.summedTo = upTo;
}

void beginTextChecksum(TextFile& file) {
    file.summing = true;
    file.checksum = 1;
    file.summedTo = file.writing ? file.end : file.pos;
}

uint32_t textChecksum(TextFile& file) {
    sumTextBytes(file, file.writing ? file.end : file.pos);
    return file.checksum;
}

void setTextBufferSize(size_t bytes) { bufferSize = bytes < 2 ? 2 : bytes; }

size_t textBufferSize() { return bufferSize; }

bool textFileOpen(const TextFile& file) { return file.fd >= 0; }

bool openTextFile(TextFile& file, std::string_view dosName) {
    if (file.fd >= 0) discardTextFile(file);
    resetFile(file);
    std::string hostPath;
    if (!resolveDosPath(dosName, ResolvePurpose::Existing, hostPath)) return false;
    // Only a regular file is a text file here; anything else is refused
    // before it is opened, since opening a device can do something of its
    // own (a tape rewinds).
    struct stat st;
    if (::stat(hostPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        setIoResult(kDosAccessDenied);  // a directory or device where a file was meant
        return false;
    }
    // Not blocking, so that a pipe put in its place meanwhile cannot hold
    // the program up; what was opened is checked again.
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        setIoResult(errno == EISDIR ? kDosAccessDenied : dosCodeFromErrno(errno));
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setIoResult(kDosAccessDenied);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    takeBuffer(file);
    file.fd = fd;
    return true;
}

bool openTextFileAgain(TextFile& second, const TextFile& file, uint64_t offset) {
    if (second.fd >= 0) discardTextFile(second);
    resetFile(second);
    int fd = ::fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        setIoResult(dosCodeFromErrno(errno));
        return false;
    }
    takeBuffer(second);
    second.fd = fd;
    second.hostOffset = offset;
    return true;
}

uint64_t textFileSize(const TextFile& file) {
    struct stat st;
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || st.st_size < 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

uint64_t textReadOffset(const TextFile& file) { return file.hostOffset - (file.end - file.pos); }

size_t readTextBytesAt(const TextFile& file, uint64_t offset, char* out, size_t length) {
    size_t done = 0;
    while (done < length && file.fd >= 0) {
        ssize_t n = ::pread(file.fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            setIoResult(dosCodeFromErrno(errno));
            break;
        }
    }
    return done;
}

bool createTextFile(TextFile& file, std::string_view dosName) {
    if (file.fd >= 0) discardTextFile(file);
    resetFile(file);
    std::string hostPath;
    if (!resolveDosPath(dosName, ResolvePurpose::Create, hostPath)) return false;
    // What may be replaced, and how, is the replacement's to decide: a
    // regular file or a new name only, a symbolic link followed to its
    // target, the old file's owner and permissions kept.
    if (!openReplacement(file.replacement, hostPath)) {
        setIoResult(dosCodeFromErrno(errno));
        return false;
    }
    takeBuffer(file);
    file.fd = file.replacement.fd;
    file.writing = true;
    return true;
}

bool closeTextFile(TextFile& file) {
    if (file.fd < 0) return true;
    if (!file.writing) {
        ::close(file.fd);
        resetFile(file);
        return true;
    }
    if (file.failed) {
        discardTextFile(file);
        return false;
    }
    flushTextFile(file);
    if (file.failed) {
        discardTextFile(file);
        return false;
    }
    file.fd = -1;
    bool replaced = commitReplacement(file.replacement);
    if (!replaced) setIoResult(dosCodeFromErrno(errno));
    resetFile(file);
    return replaced;
}

void discardTextFile(TextFile& file) {
    if (file.fd >= 0) {
        if (file.writing)
            abandonReplacement(file.replacement);
        else
            ::close(file.fd);
    }
    resetFile(file);
}
