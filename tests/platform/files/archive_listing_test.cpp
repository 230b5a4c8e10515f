#include "platform/files/archive_listing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/byte_file.h"
#include "support/archive_tools.h"
#include "support/env_setting.h"
#include "support/harness.h"
#include "support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// The listing of a file of the test's folder.
ArchiveListing listFile(const std::string& path, ArchiveFormat format, const ArchiveLimits& limits = {}) {
    ArchiveListing listing;
    ByteFile file;
    int fd = open(path.c_str(), kByteFileOpenFlags);
    EXPECT_GE(fd, 0) << path;
    if (fd < 0 || !adoptByteFile(file, fd)) return listing;
    listArchive(file, format, limits, listing);
    closeByteFile(file);
    return listing;
}

std::string localDate(int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// Each member as "name size date" ("name/ date" for a folder, "-" for a
// time not recorded), the name without a trailing "/", sorted; the
// archive's own entry (".") left out.
Lines describe(const ArchiveListing& listing) {
    Lines lines;
    for (const ArchiveMember& m : listing.members) {
        std::string name(listing.nameOf(m));
        while (!name.empty() && name.back() == '/') name.pop_back();
        if (name == ".") continue;
        std::string date = m.timeKnown ? localDate(m.mtime) : "-";
        lines.push_back(m.folder ? name + "/ " + date : name + " " + std::to_string(m.size) + " " + date);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The tree of writeMemberTree under `top`, as describe gives it.
Lines treeLines(const std::string& top, bool withFolders = true) {
    std::string base = top.empty() ? std::string() : top + "/";
    Lines lines = {base + "a.txt 6 1989-03-02", base + "Read Me.txt 2 1989-03-02",
                   base + "docs/caf\xC3\xA9.txt 5 1989-03-02", base + "docs/deep/f.dat 5 2010-12-24"};
    if (withFolders) {
        for (const char* folder : {"docs/ 1989-03-02", "docs/deep/ 1989-03-02", "empty/ 1989-03-02"})
            lines.push_back(base + folder);
        if (!top.empty()) lines.push_back(top + "/ 1989-03-02");
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

uint32_t crc32Of(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A RAR 4 block: its CRC (the low half of the CRC-32 of the rest), then the rest.
std::string rarBlock(const std::string& rest) {
    std::string block;
    put16(block, crc32Of(rest) & 0xFFFF);
    return block + rest;
}

// A RAR 4 file header for a member stored as it is (there is no free tool
// that makes RAR files, so the test writes the format's bytes itself): an
// MS-DOS member, a folder by its attribute, dated by a DOS date word.
std::string rarMember(const std::string& name, const std::string& data, bool folder, uint16_t dosDate) {
    std::string rest;
    rest += '\x74';
    put16(rest, 0x8000 | (folder ? 0x00E0 : 0));  // a long block; a folder's dictionary bits
    put16(rest, static_cast<uint32_t>(32 + name.size()));
    put32(rest, static_cast<uint32_t>(data.size()));
    put32(rest, static_cast<uint32_t>(data.size()));
    rest += '\0';  // MS-DOS
    put32(rest, crc32Of(data));
    put32(rest, static_cast<uint32_t>(dosDate) << 16 | (12u << 11));  // noon
    rest += '\x14';  // version 2.0
    rest += '\x30';  // stored
    put16(rest, static_cast<uint32_t>(name.size()));
    put32(rest, folder ? 0x10 : 0x20);
    rest += name;
    return rarBlock(rest) + data;
}

std::string rarArchive(const std::vector<std::string>& members) {
    std::string bytes("Rar!\x1A\x07\x00", 7);
    std::string main("\x73\x00\x00", 3);
    put16(main, 13);
    main += std::string(6, '\0');
    bytes += rarBlock(main);
    for (const std::string& m : members) bytes += m;
    std::string end("\x7B\x00\x40", 3);
    put16(end, 7);
    return bytes + rarBlock(end);
}

struct FormatCase {
    const char* file;
    ArchiveFormat format;
    const char* command;              // makes `file` in the folder that holds the tree "src"
    std::vector<std::string> tools;   // that the command needs
    Lines expected;
};

TEST(ArchiveListingTest, EveryFormatListsItsMembersWithSizesDatesAndFolders) {
    TempDir dir;
    writeMemberTree(dir, "src");
    dir.mkdir("pkg/DEBIAN");
    dir.write("pkg/DEBIAN/control", "Package: x\nVersion: 1\nArchitecture: all\nMaintainer: t <t@example.org>\n"
                                    "Description: a test\n");
    dir.write("pkg/usr/share/doc/x/README", "hi\n");
    const Lines files = treeLines("src", false);
    const FormatCase cases[] = {
        {"x.zip", ArchiveFormat::Zip, "zip -qr x.zip src", {"zip"}, treeLines("src")},
        {"x.tar", ArchiveFormat::Tar, "tar cf x.tar src", {"tar"}, treeLines("src")},
        {"x.tgz", ArchiveFormat::Tar, "tar czf x.tgz src", {"tar", "gzip"}, treeLines("src")},
        {"x.tbz2", ArchiveFormat::Tar, "tar cjf x.tbz2 src", {"tar", "bzip2"}, treeLines("src")},
        {"x.txz", ArchiveFormat::Tar, "tar cJf x.txz src", {"tar", "xz"}, treeLines("src")},
        {"x.tzst", ArchiveFormat::Tar, "tar --zstd -cf x.tzst src", {"tar", "zstd"}, treeLines("src")},
        {"x.7z", ArchiveFormat::SevenZip, "7z a -bd -bso0 -bsp0 x.7z src", {"7z"}, treeLines("src")},
        // The image's root is the tree's top: its folders are the tree's.
        {"x.iso", ArchiveFormat::Iso, "genisoimage -quiet -R -J -o x.iso src", {"genisoimage"}, treeLines("")},
        // A cabinet holds files alone, their folders in their names.
        {"x.cab", ArchiveFormat::Cab, "gcab -c x.cab src/a.txt 'src/Read Me.txt' src/docs/*.txt src/docs/deep/f.dat",
         {"gcab"}, files},
        {"x.cpio", ArchiveFormat::Cpio, "find src | cpio -o -H newc --quiet > x.cpio", {"cpio"}, treeLines("src")},
    };
    std::string missing;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.file);
        if (std::string tool = missingTool(c.tools); !tool.empty()) {
            missing += " " + tool;
            continue;
        }
        std::string output;
        ASSERT_EQ(shellIn(dir.path(), c.command, &output), 0) << output;
        ArchiveListing listing = listFile(dir.file(c.file), c.format);
        EXPECT_EQ(listing.end, ArchiveEnd::Complete);
        EXPECT_EQ(describe(listing), c.expected);
        EXPECT_GT(listing.bytesRead, 0u);
    }
    // A Debian package is an ar archive of three members, the two inside
    // it not opened.
    if (toolInstalled("dpkg-deb")) {
        std::string output;
        ASSERT_EQ(shellIn(dir.path(), "dpkg-deb -Zxz --build pkg x.deb", &output), 0) << output;
        Lines names;
        ArchiveListing listing = listFile(dir.file("x.deb"), ArchiveFormat::Deb);
        for (const ArchiveMember& m : listing.members) names.emplace_back(listing.nameOf(m));
        EXPECT_EQ(names, (Lines{"debian-binary", "control.tar.xz", "data.tar.xz"}));
        EXPECT_EQ(listing.end, ArchiveEnd::Complete);
    } else {
        missing += " dpkg-deb";
    }
    // RAR: a folder and a member in it, stored, as an MS-DOS RAR 4 writes
    // them (its own "\" between the names).
    constexpr uint16_t kDate = (9 << 9) | (3 << 5) | 2;  // 2 March 1989
    dir.write("x.rar", rarArchive({rarMember("DOCS", "", true, kDate), rarMember("DOCS\\NOTE.TXT", "hello", false, kDate)}));
    ArchiveListing rar = listFile(dir.file("x.rar"), ArchiveFormat::Rar);
    EXPECT_EQ(rar.end, ArchiveEnd::Complete);
    EXPECT_EQ(describe(rar), (Lines{"DOCS/ 1989-03-02", "DOCS/NOTE.TXT 5 1989-03-02"}));
    if (!missing.empty()) GTEST_SKIP() << "not installed, their formats not tried:" << missing;
}

TEST(ArchiveListingTest, ADamagedArchiveKeepsTheMembersBeforeTheDamage) {
    TempDir dir;
    writeMemberTree(dir, "src");
    if (std::string tool = missingTool({"zip", "tar", "gzip"}); !tool.empty()) GTEST_SKIP() << tool << " is not installed";
    ASSERT_EQ(shellIn(dir.path(), "zip -qr x.zip src && tar czf x.tgz src && head -c 2000 /dev/urandom > noise"), 0);
    // Big members first, so that a cut falls in the middle of the list.
    for (int i = 0; i < 4; ++i) dir.write("big/" + std::to_string(i) + ".bin", std::string(200000, static_cast<char>('a' + i)));
    ASSERT_EQ(shellIn(dir.path(), "tar czf big.tgz big"), 0);
    std::string zip = dir.read("x.zip"), tgz = dir.read("big.tgz");
    const size_t list = zip.find("PK\x01\x02");  // where the list of members at the end begins
    ASSERT_NE(list, std::string::npos);
    struct DamageCase {
        const char* what;
        std::string bytes;
        ArchiveFormat format;
        size_t fewestMembers, mostMembers;
    };
    const DamageCase cases[] = {
        {"an empty file", "", ArchiveFormat::Zip, 0, 0},
        {"no archive at all", dir.read("noise"), ArchiveFormat::Zip, 0, 0},
        // Without its list at the end, a zip is read from its members'
        // own headers as far as they go.
        {"a zip without its list", zip.substr(0, list), ArchiveFormat::Zip, 8, 8},
        {"a zip whose list is cut short", zip.substr(0, list + 60), ArchiveFormat::Zip, 8, 8},
        {"a zip cut in its members", zip.substr(0, list / 2), ArchiveFormat::Zip, 1, 7},
        {"a tar.gz cut short", tgz.substr(0, tgz.size() / 2), ArchiveFormat::Tar, 1, 4},
        {"a tar.gz with its middle overwritten",
         tgz.substr(0, tgz.size() / 3) + std::string(200, 'X') + tgz.substr(tgz.size() / 3 + 200), ArchiveFormat::Tar,
         1, 4},
        {"a 7z that is a zip", zip, ArchiveFormat::SevenZip, 0, 0},
    };
    for (const DamageCase& c : cases) {
        dir.write("damaged", c.bytes);
        ArchiveListing listing = listFile(dir.file("damaged"), c.format);
        EXPECT_EQ(listing.end, ArchiveEnd::Damaged) << c.what;
        EXPECT_GE(listing.members.size(), c.fewestMembers) << c.what;
        EXPECT_LE(listing.members.size(), c.mostMembers) << c.what;
    }
}

TEST(ArchiveListingTest, EncryptedMembersAreListedAndAnEncryptedListIsToldApart) {
    TempDir dir;
    writeMemberTree(dir, "src");
    if (std::string tool = missingTool({"zip", "7z"}); !tool.empty()) GTEST_SKIP() << tool << " is not installed";
    ASSERT_EQ(shellIn(dir.path(), "zip -qr -P secret e.zip src && 7z a -bd -bso0 -bsp0 -psecret e.7z src && "
                                  "7z a -bd -bso0 -bsp0 -psecret -mhe=on h.7z src"),
              0);
    ArchiveListing zip = listFile(dir.file("e.zip"), ArchiveFormat::Zip);
    EXPECT_EQ(zip.end, ArchiveEnd::Complete);
    EXPECT_EQ(describe(zip), treeLines("src"));
    ArchiveListing sevenZip = listFile(dir.file("e.7z"), ArchiveFormat::SevenZip);
    EXPECT_EQ(sevenZip.end, ArchiveEnd::Complete);
    EXPECT_EQ(describe(sevenZip), treeLines("src"));
    ArchiveListing hidden = listFile(dir.file("h.7z"), ArchiveFormat::SevenZip);
    EXPECT_EQ(hidden.end, ArchiveEnd::ListEncrypted);
    EXPECT_TRUE(hidden.members.empty());
}

TEST(ArchiveListingTest, TheLimitsEndTheListWhereTheyAreReached) {
    TempDir dir;
    if (std::string tool = missingTool({"tar", "gzip"}); !tool.empty()) GTEST_SKIP() << tool << " is not installed";
    // Members that do not compress, so that the whole file is read to pass them.
    const std::string noise = noiseBytes(300000, 12345);
    for (int i = 0; i < 6; ++i) dir.write("m/" + std::to_string(i) + ".bin", noise.substr(i * 1000));
    ASSERT_EQ(shellIn(dir.path(), "tar czf m.tgz m"), 0);
    ArchiveListing whole = listFile(dir.file("m.tgz"), ArchiveFormat::Tar);
    ASSERT_EQ(whole.end, ArchiveEnd::Complete);
    ASSERT_EQ(whole.members.size(), 7u);  // m/ and six files
    EXPECT_GT(whole.bytesRead, 1000000u);

    std::atomic<bool> stop{true};
    struct LimitCase {
        const char* what;
        ArchiveLimits limits;
        ArchiveEnd end;
        size_t fewest, most;
    };
    const LimitCase cases[] = {
        {"bytes read", {.readBytes = 700000}, ArchiveEnd::ReadLimit, 2, 6},
        {"members", {.members = 3}, ArchiveEnd::MemberLimit, 3, 3},
        {"name bytes", {.nameBytes = 10}, ArchiveEnd::MemberLimit, 2, 2},  // "m/" and "m/0.bin", not the next
        {"the stop flag", {.stop = &stop}, ArchiveEnd::Stopped, 0, 0},
    };
    for (const LimitCase& c : cases) {
        ArchiveListing part = listFile(dir.file("m.tgz"), ArchiveFormat::Tar, c.limits);
        EXPECT_EQ(part.end, c.end) << c.what;
        EXPECT_GE(part.members.size(), c.fewest) << c.what;
        EXPECT_LE(part.members.size(), c.most) << c.what;
        if (c.limits.readBytes) {
            EXPECT_LE(part.bytesRead, c.limits.readBytes) << c.what;
        }
    }
}

TEST(ArchiveListingTest, TheEnvironmentSetsTheReadLimitInBytes) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t bytes;
    };
    const Case cases[] = {
        {nullptr, true, kDefaultArchiveReadLimit}, {"", true, kDefaultArchiveReadLimit},
        {"0", true, 0},  // no bound
        {"4096", true, 4096}, {"512k", true, 512u << 10}, {"256M", true, 256u << 20}, {"10G", true, 10ull << 30},
        {"99999999999999999999G", true, kMaxArchiveReadLimit},
        {"1T", false, 0}, {"-1", false, 0}, {"2 G", false, 0}, {"G", false, 0}, {"lots", false, 0},
    };
    EnvSetting setting("TAVIX_ARCHIVE_LIMIT", std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        archiveReadLimit = 5;
        setting.set(c.text ? std::optional<std::string>(c.text) : std::nullopt);
        EXPECT_EQ(initArchiveReadLimit(), c.ok);
        // A value not understood keeps the built-in one (and is reported at start-up).
        EXPECT_EQ(archiveReadLimit, c.ok ? c.bytes : kDefaultArchiveReadLimit);
    }
    archiveReadLimit = kDefaultArchiveReadLimit;
}

TEST(ArchiveListingTest, NamesComeAsTheArchiveHoldsThemWhateverTheProgramsLocale) {
    TempDir dir;
    if (!toolInstalled("python3")) GTEST_SKIP() << "python3 is not installed";
    // A zip of UTF-8 names (flagged so), and a tar whose names are bytes of
    // another character set, which stay as they are.
    ASSERT_EQ(pythonIn(dir.path(), R"(
import tarfile, zipfile, io
with zipfile.ZipFile('u.zip', 'w') as z:
    z.writestr('gr\u00fc\u00dfe/\u65e5\u672c.txt', 'x')
with tarfile.open('l.tar', 'w', format=tarfile.GNU_FORMAT, encoding='latin-1') as t:
    info = tarfile.TarInfo('caf\u00e9.txt')
    info.size = 3
    t.addfile(info, io.BytesIO(b'abc'))
)"),
              0);
    ArchiveListing zip = listFile(dir.file("u.zip"), ArchiveFormat::Zip);
    ASSERT_EQ(zip.members.size(), 1u);
    EXPECT_EQ(zip.nameOf(zip.members[0]), "gr\xC3\xBC\xC3\x9F" "e/\xE6\x97\xA5\xE6\x9C\xAC.txt");
    ArchiveListing tar = listFile(dir.file("l.tar"), ArchiveFormat::Tar);
    ASSERT_EQ(tar.members.size(), 1u);
    EXPECT_EQ(tar.nameOf(tar.members[0]), "caf\xE9.txt");
    EXPECT_EQ(tar.members[0].size, 3u);
}

}  // namespace
