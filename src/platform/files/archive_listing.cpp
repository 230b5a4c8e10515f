#include "platform/files/archive_listing.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <locale.h>
#include <memory>
#include <unistd.h>

#include "platform/files/byte_file.h"
#include "platform/host/cp437.h"
#include "platform/host/memory_budget.h"

uint64_t archiveReadLimit = kDefaultArchiveReadLimit;

bool initArchiveReadLimit() {
    archiveReadLimit = kDefaultArchiveReadLimit;
    const char* setting = std::getenv("TAVIX_ARCHIVE_LIMIT");
    if (!setting || !*setting) return true;
    uint64_t bytes;
    if (!parseByteCount(setting, kMaxArchiveReadLimit, bytes)) return false;
    archiveReadLimit = bytes;
    return true;
}

namespace {

// libarchive asks for the file through these, with the context below: the
// file is read by pread from a position of our own, so that nothing but
// the descriptor is shared with whoever opened it.
struct ReadContext {
    int fd = -1;
    uint64_t fileSize = 0;
    uint64_t position = 0;
    uint64_t bytesRead = 0;
    const ArchiveLimits* limits = nullptr;
    bool limitReached = false;
    bool stopped = false;
    unsigned char buffer[64 * 1024];
};

la_ssize_t readBlock(struct archive* a, void* data, const void** block) {
    auto* context = static_cast<ReadContext*>(data);
    const ArchiveLimits& limits = *context->limits;
    if (limits.stop && limits.stop->load(std::memory_order_relaxed)) {
        context->stopped = true;
        archive_set_error(a, ECANCELED, "stopped");
        return -1;
    }
    size_t want = sizeof context->buffer;
    if (limits.readBytes != 0) {
        if (context->bytesRead >= limits.readBytes) {
            context->limitReached = true;
            archive_set_error(a, EFBIG, "read limit");
            return -1;
        }
        if (limits.readBytes - context->bytesRead < want) want = static_cast<size_t>(limits.readBytes - context->bytesRead);
    }
    ssize_t n;
    do {
        n = pread(context->fd, context->buffer, want, static_cast<off_t>(context->position));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        archive_set_error(a, errno, "read error");
        return -1;
    }
    context->position += static_cast<uint64_t>(n);
    context->bytesRead += static_cast<uint64_t>(n);
    *block = context->buffer;
    return n;
}

// A skip forward is a change of position: the bytes passed are not read.
la_int64_t skipBytes(struct archive*, void* data, la_int64_t request) {
    auto* context = static_cast<ReadContext*>(data);
    if (request <= 0) return 0;
    uint64_t left = context->position < context->fileSize ? context->fileSize - context->position : 0;
    uint64_t step = static_cast<uint64_t>(request) < left ? static_cast<uint64_t>(request) : left;
    context->position += step;
    return static_cast<la_int64_t>(step);
}

la_int64_t seekTo(struct archive*, void* data, la_int64_t offset, int whence) {
    auto* context = static_cast<ReadContext*>(data);
    int64_t base = whence == SEEK_SET ? 0
                   : whence == SEEK_CUR ? static_cast<int64_t>(context->position)
                                        : static_cast<int64_t>(context->fileSize);
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return ARCHIVE_FATAL;
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return ARCHIVE_FATAL;
    context->position = static_cast<uint64_t>(base + offset);
    return static_cast<la_int64_t>(context->position);
}

// The readers of the format; a zip by its list of members at its end, or
// with `localHeaders` by the headers in front of each member.
void supportFormat(struct archive* a, ArchiveFormat format, bool localHeaders) {
    switch (format) {
    case ArchiveFormat::Zip:
        if (localHeaders)
            archive_read_support_format_zip_streamable(a);
        else
            archive_read_support_format_zip_seekable(a);
        return;
    case ArchiveFormat::SevenZip: archive_read_support_format_7zip(a); return;
    case ArchiveFormat::Rar:
        archive_read_support_format_rar(a);
        archive_read_support_format_rar5(a);
        return;
    case ArchiveFormat::Iso: archive_read_support_format_iso9660(a); return;
    case ArchiveFormat::Cab: archive_read_support_format_cab(a); return;
    case ArchiveFormat::Deb: archive_read_support_format_ar(a); return;
    case ArchiveFormat::Tar: archive_read_support_format_tar(a); break;
    case ArchiveFormat::Cpio: archive_read_support_format_cpio(a); break;
    }
    // Tar and cpio files come compressed whole, in any of these.
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_filter_zstd(a);
}

// The member's name: as the archive holds it, in UTF-8 where its character
// set is recorded (libarchive converts to the thread's locale, made UTF-8
// below); false when none can be had.
bool memberName(struct archive_entry* entry, std::string& name) {
    if (const char* path = archive_entry_pathname(entry)) {
        name = path;
        return true;
    }
    if (const char* path = archive_entry_pathname_utf8(entry)) {
        name = path;
        return true;
    }
    const wchar_t* wide = archive_entry_pathname_w(entry);
    if (!wide) return false;
    name.clear();
    for (; *wide; ++wide) appendUtf8(name, static_cast<char32_t>(*wide));
    return true;
}

// libarchive gives names in the character set of the calling thread's
// locale: the thread takes a UTF-8 one while it lists (C.UTF-8, which
// every Debian system has), whatever the program's locale is. The locale
// is made once for the run and kept: threads that list side by side share
// it.
class Utf8Locale {
public:
    Utf8Locale() {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (utf8) previous_ = uselocale(utf8);
    }
    ~Utf8Locale() {
        if (previous_) uselocale(previous_);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

// One reading of the file by the format's readers into `out`; whether the
// file was opened as an archive of the format.
bool listPass(const ByteFile& file, ArchiveFormat format, bool localHeaders, const ArchiveLimits& limits,
              ArchiveListing& out) {
    out = ArchiveListing{};
    auto context = std::make_unique<ReadContext>();
    context->fd = file.fd;
    context->fileSize = file.size;
    context->limits = &limits;
    struct archive* a = archive_read_new();
    if (!a) {
        out.end = ArchiveEnd::Damaged;
        return false;
    }
    supportFormat(a, format, localHeaders);
    archive_read_set_callback_data(a, context.get());
    archive_read_set_read_callback(a, readBlock);
    archive_read_set_skip_callback(a, skipBytes);
    archive_read_set_seek_callback(a, seekTo);
    bool opened = archive_read_open1(a) == ARCHIVE_OK;
    bool failed = !opened;
    std::string name;
    while (!failed) {
        struct archive_entry* entry = nullptr;
        int result = archive_read_next_header(a, &entry);
        if (result == ARCHIVE_EOF) break;
        // A warning comes with a whole header (a name in another character
        // set, say); anything worse ends the list.
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
            failed = true;
            break;
        }
        if (out.members.size() >= limits.members) {
            out.end = ArchiveEnd::MemberLimit;
            break;
        }
        if (memberName(entry, name)) {
            if (name.size() > UINT32_MAX || out.names.size() + name.size() > limits.nameBytes ||
                out.names.size() + name.size() > UINT32_MAX) {
                out.end = ArchiveEnd::MemberLimit;
                break;
            }
            ArchiveMember member{};
            member.nameOffset = static_cast<uint32_t>(out.names.size());
            member.nameLength = static_cast<uint32_t>(name.size());
            la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
            member.size = size > 0 ? static_cast<uint64_t>(size) : 0;
            member.timeKnown = archive_entry_mtime_is_set(entry) != 0;
            member.mtime = member.timeKnown ? static_cast<int64_t>(archive_entry_mtime(entry)) : 0;
            member.folder = archive_entry_filetype(entry) == AE_IFDIR || (!name.empty() && name.back() == '/');
            out.names += name;
            out.members.push_back(member);
        }
        // A member whose data cannot be passed over (cut short, its
        // compressed stream broken) ends the list; one that merely cannot be
        // decoded (an encrypted one) does not.
        if (archive_read_data_skip(a) == ARCHIVE_FATAL) {
            failed = true;
            break;
        }
    }
    if (context->stopped) {
        out.end = ArchiveEnd::Stopped;
    } else if (context->limitReached) {
        out.end = ArchiveEnd::ReadLimit;
    } else if (failed) {
        // A list that cannot be read at all while the format (found: the
        // file was opened as one) says it is encrypted is an encrypted list
        // (7z and rar files can encrypt their headers), not a damaged one.
        out.end = opened && out.members.empty() && archive_read_has_encrypted_entries(a) > 0
                      ? ArchiveEnd::ListEncrypted
                      : ArchiveEnd::Damaged;
    }
    out.bytesRead = context->bytesRead;
    archive_read_free(a);
    return opened;
}

}  // namespace

void listArchive(const ByteFile& file, ArchiveFormat format, const ArchiveLimits& limits, ArchiveListing& out) {
    Utf8Locale locale;
    if (listPass(file, format, false, limits, out) || format != ArchiveFormat::Zip || out.end != ArchiveEnd::Damaged)
        return;
    // A zip whose list of members at its end is missing or damaged (cut
    // short, say): its members are read from their own headers as far as
    // they go, and it stays damaged.
    uint64_t before = out.bytesRead;
    ArchiveLimits rest = limits;
    if (rest.readBytes != 0) rest.readBytes = rest.readBytes > before ? rest.readBytes - before : 1;
    listPass(file, format, true, rest, out);
    out.bytesRead += before;
    if (out.end == ArchiveEnd::Complete) out.end = ArchiveEnd::Damaged;
}
