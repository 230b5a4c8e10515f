// Archives of today in the real program: a folder holding a zip with a
// folder tree, a .tar.gz, a .7z, an .iso and a damaged zip, read into a
// catalog by `tavix read`; every member found by `tavix find` with the size,
// date and long name that zipinfo, tar -tv, 7z l and isoinfo report, the
// damaged zip marked; then the catalog browsed, a member found on the
// screen, and the catalog printed into a listing file.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/archive_tools.h"
#include "support/command_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace {

// One member as the tools report it and as `tavix find --json` gives it:
// its size ("-" for a folder) and its date, by its long path.
using Members = std::map<std::string, std::string>;

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The member's key: the long path `tavix find` gives it, below the
// archive's (a folder's name without its closing "/").
std::string keyOf(const std::string& archive, std::string name) {
    while (!name.empty() && name.back() == '/') name.pop_back();
    return "WORK:/" + archive + "/" + name;
}

std::string valueOf(bool folder, const std::string& size, const std::string& date) {
    return (folder ? std::string("-") : size) + " " + date;
}

// zipinfo -T: "-rw-r--r--  3.0 unx  6 tx stor 19890302.120000 src/a.txt".
Members zipinfoMembers(const std::string& dir, const std::string& archive) {
    std::string output;
    EXPECT_EQ(shellIn(dir, "zipinfo -T " + shellQuoted(archive), &output), 0) << output;
    Members members;
    const std::regex line(R"(^([d-])\S+\s+\S+\s+\S+\s+(\d+)\s+\S+\s+\S+\s+(\d{4})(\d\d)(\d\d)\.\d{6} (.*)$)");
    for (const std::string& l : linesOf(output)) {
        std::smatch m;
        if (!std::regex_match(l, m, line)) continue;
        members[keyOf(archive, m[6])] = valueOf(m[1] == "d", m[2], m[3].str() + "-" + m[4].str() + "-" + m[5].str());
    }
    return members;
}

// tar -tv --full-time: "-rw-r--r-- root/root 6 1989-03-02 12:00:00 src/a.txt".
Members tarMembers(const std::string& dir, const std::string& archive) {
    std::string output;
    EXPECT_EQ(shellIn(dir, "tar -tvzf " + shellQuoted(archive) + " --full-time", &output), 0) << output;
    Members members;
    const std::regex line(R"(^([d-])\S+\s+\S+\s+(\d+)\s+(\d{4}-\d\d-\d\d)\s+\S+ (.*)$)");
    for (const std::string& l : linesOf(output)) {
        std::smatch m;
        if (std::regex_match(l, m, line)) members[keyOf(archive, m[4])] = valueOf(m[1] == "d", m[2], m[3]);
    }
    return members;
}

// 7z l -slt: a block of "Key = value" lines per member, after the
// archive's own block.
Members sevenZipMembers(const std::string& dir, const std::string& archive) {
    std::string output;
    EXPECT_EQ(shellIn(dir, "7z l -slt " + shellQuoted(archive), &output), 0) << output;
    Members members;
    bool inMembers = false;
    std::string path, size, date;
    bool folder = false;
    auto flush = [&] {
        if (!path.empty()) members[keyOf(archive, path)] = valueOf(folder, size, date);
        path.clear();
        folder = false;
    };
    for (const std::string& l : linesOf(output)) {
        if (l == "----------") {
            inMembers = true;
            continue;
        }
        if (!inMembers) continue;
        if (l.empty()) flush();
        if (l.rfind("Path = ", 0) == 0) path = l.substr(7);
        if (l.rfind("Size = ", 0) == 0) size = l.substr(7);
        if (l.rfind("Modified = ", 0) == 0) date = l.substr(11, 10);
        if (l.rfind("Attributes = ", 0) == 0) folder = l.size() > 13 && l[13] == 'D';
    }
    flush();
    return members;
}

// isoinfo -l -R: "Directory listing of /docs/", then per entry
// "-rw-r--r--   1    0    0     6 Mar  2 1989 [     35 00]  a.txt ".
Members isoinfoMembers(const std::string& dir, const std::string& archive) {
    std::string output;
    EXPECT_EQ(shellIn(dir, "isoinfo -l -R -i " + shellQuoted(archive), &output), 0) << output;
    Members members;
    const std::regex line(R"(^([d-])\S+\s+\d+\s+\d+\s+\d+\s+(\d+)\s+(\w{3})\s+(\d+)\s+(\d{4})\s+\[[^\]]*\]\s\s(.*?)\s*$)");
    std::string folder;
    for (const std::string& l : linesOf(output)) {
        if (l.rfind("Directory listing of /", 0) == 0) {
            folder = l.substr(22);
            continue;
        }
        std::smatch m;
        if (!std::regex_match(l, m, line) || m[6] == "." || m[6] == "..") continue;
        int month = 0;
        for (int i = 0; i < 12; ++i)
            if (m[3] == kMonths[i]) month = i + 1;
        char date[16];
        std::snprintf(date, sizeof date, "%s-%02d-%02d", m[5].str().c_str(), month, std::stoi(m[4]));
        members[keyOf(archive, folder + m[6].str())] = valueOf(m[1] == "d", m[2], date);
    }
    return members;
}

// `tavix find --json` of the whole catalog: each entry's value by its long
// path, and its comment.
struct Found {
    Members members;
    std::map<std::string, std::string> comments;
};
Found foundMembers(const std::string& json) {
    Found found;
    const std::regex entry(R"re("size":(null|\d+),"date":(null|"([0-9-]+)"),"comment":"([^"]*)","long_name":[^,]*,"long_path":"([^"]*)")re");
    for (const std::string& l : linesOf(json)) {
        std::smatch m;
        if (!std::regex_search(l, m, entry)) continue;
        found.members[m[5]] = valueOf(m[1] == "null", m[1], m[3]);
        found.comments[m[5]] = m[4];
    }
    return found;
}

// The members of one archive, by the prefix of their long paths.
Members below(const Members& all, const std::string& archive) {
    Members out;
    const std::string prefix = "WORK:/" + archive + "/";
    for (const auto& [key, value] : all)
        if (key.rfind(prefix, 0) == 0) out[key] = value;
    return out;
}

TEST(ArchiveE2e, MembersListedAsTheToolsReportThemFoundOnTheScreenAndPrinted) {
    if (std::string tool = missingTool({"zip", "zipinfo", "tar", "gzip", "7z", "genisoimage", "isoinfo"}); !tool.empty())
        GTEST_SKIP() << tool << " is not installed";
    TempDir disk;
    disk.write(".tavix-label", "WORK\n");
    TempDir tree;
    writeMemberTree(tree, "src");
    std::string output;
    ASSERT_EQ(shellIn(tree.path(), "zip -qr tools.zip src && tar czf src.tar.gz src && 7z a -bd -bso0 -bsp0 src.7z src && "
                                   "genisoimage -quiet -R -J -o image.iso src && mv tools.zip src.tar.gz src.7z image.iso " +
                                       shellQuoted(disk.path()),
                      &output),
              0)
        << output;
    const std::string zip = disk.read("tools.zip");
    disk.write("broken.zip", zip.substr(0, zip.find("PK\x01\x02") / 2));

    TempDir work;
    CommandOptions options;
    options.workDir = work.path();
    CommandResult read = runTavix({"read", disk.path(), "ARC.CAT"}, options);
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "WORK:\tadded\n");
    CommandResult find = runTavix({"find", "--json", "*", "ARC.CAT"}, options);
    ASSERT_EQ(find.status, 0) << find.err;
    Found found = foundMembers(find.out);

    struct Report {
        const char* archive;
        Members (*tool)(const std::string&, const std::string&);
    };
    for (const Report& r : {Report{"tools.zip", zipinfoMembers}, Report{"src.tar.gz", tarMembers},
                            Report{"src.7z", sevenZipMembers}, Report{"image.iso", isoinfoMembers}}) {
        Members reported = r.tool(disk.path(), r.archive);
        EXPECT_EQ(reported.size(), r.archive == std::string("image.iso") ? 7u : 8u) << r.archive;
        EXPECT_EQ(below(found.members, r.archive), reported) << r.archive;
        EXPECT_EQ(found.comments["WORK:/" + std::string(r.archive)], "") << r.archive;
    }
    EXPECT_EQ(found.comments["WORK:/broken.zip"], "*** CORRUPTED ARCHIVE ***");
    EXPECT_FALSE(below(found.members, "broken.zip").empty());  // the members before the damage
    // Found by a long name, any case, as on the screen.
    CommandResult byLongName = runTavix({"find", "Read Me*", "ARC.CAT"}, options);
    EXPECT_EQ(std::count(byLongName.out.begin(), byLongName.out.end(), '\n'), 5) << byLongName.out;

    // The screen: the catalog list, a member found by its name, its long
    // name in the info window; then the listing file.
    TmuxSession session({.args = {"arc.cat"}, .workDir = work.path()});
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(readOfferedCatalog(session)) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "V", [&] { return session.line(1) == "     Entries: 40"; })) << session.dump();
    ASSERT_TRUE(session.waitUntil([&] { return session.line(23).rfind("  Info  Comments", 0) == 0; })) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "F", [&] { return session.contains("search Filenames Comments or Size"); }))
        << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "F", [&] { return session.contains("enter search string: "); })) << session.dump();
    // A mask matches the long names too: the first member named so.
    ASSERT_TRUE(typeIntoEditor(session, "read me*", 24, 22)) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Enter", [&] { return !session.contains("enter search string: "); }))
        << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "I", [&] { return session.contains("Name  : Read Me.txt"); })) << session.dump();
    EXPECT_TRUE(session.contains(" README~1.TXT─")) << session.dump();
    EXPECT_TRUE(session.contains("Path  : \\TOOLS.ZIP\\SRC ")) << session.dump();  // in the archive read last
    ASSERT_TRUE(sendKeyUntil(session, "P", [&] { return session.contains("Print Catalog"); })) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "D", [&] { return session.contains("<ENTER> = ARC.LST"); })) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Enter", [&] { return work.exists("ARC.LST") && !session.contains("Print Catalog"); }))
        << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Escape", [&] { return session.contains(kMainMenuFirstLine); })) << session.dump();
    ASSERT_TRUE(quitFromMainMenu(session)) << session.dump();
    EXPECT_EQ(session.exitCode(), 0);
    std::string listing = work.read("ARC.LST");
    for (const char* member : {"    README~1.TXT ", "    A.TXT ", "    DEEP ", "    TOOLS.ZIP "})
        EXPECT_NE(listing.find(member), std::string::npos) << member << listing;
    size_t printed = 0;
    for (size_t at = listing.find("    F.DAT "); at != std::string::npos; at = listing.find("    F.DAT ", at + 1)) ++printed;
    EXPECT_GE(printed, 4u) << listing;  // one in each archive, the damaged one perhaps too
    EXPECT_NE(listing.find("*** CORRUPTED ARCHIVE ***"), std::string::npos) << listing;
}

}  // namespace
