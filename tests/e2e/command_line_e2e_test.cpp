// The subcommands with the screen between them, as a user has them: a folder
// read into the catalog with tavix read, a comment written on one of its
// files in the browse screen, the folder changed and read again: the
// comment is still there, and tavix find finds it.
#include <gtest/gtest.h>

#include <string>

#include "support/command_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace {

TEST(CommandLineE2e, ReadCommentInTheScreenReadAgainKeepsTheComment) {
    TempDir disk, work;
    disk.write(".tavix-label", "WORK\n");
    disk.write("readme.txt", "0123456789");
    disk.write("util/x.com", "12345");
    CommandOptions here{.workDir = work.path()};

    CommandResult first = runTavix({"read", disk.path()}, here);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "WORK:\tadded\n");

    {
        // The catalog in the screen: Find README, C, the comment, W.
        TmuxSession session({.args = {"catalog.cat"}, .workDir = work.path()});
        ASSERT_TRUE(session.started()) << session.startError();
        ASSERT_TRUE(readOfferedCatalog(session)) << session.dump();
        ASSERT_TRUE(sendKeyUntil(session, "V", [&] { return session.line(1) == "     Entries: 3"; })) << session.dump();
        ASSERT_TRUE(sendKeyUntil(session, "I", [&] { return session.contains(" Volume:"); })) << session.dump();
        ASSERT_TRUE(sendKeyUntil(session, "F", [&] { return session.contains("search Filenames Comments or Size"); }))
            << session.dump();
        ASSERT_TRUE(sendKeyUntil(session, "F", [&] { return session.contains("enter search string: "); }))
            << session.dump();
        ASSERT_TRUE(typeIntoEditor(session, "readme", 24, 22)) << session.dump();
        ASSERT_TRUE(sendKeyUntil(session, "Enter", [&] { return session.text(3, 34, 11) == " README.TXT"; }))
            << session.dump();
        ASSERT_TRUE(writeComment(session, "the first file to read")) << session.dump();
        ASSERT_TRUE(writeOfferedCatalog(session)) << session.dump();
        ASSERT_TRUE(sendKeyUntil(session, "Escape", [&] { return session.contains(kMainMenuFirstLine); }))
            << session.dump();
        ASSERT_TRUE(quitFromMainMenu(session)) << session.dump();
        EXPECT_EQ(session.exitCode(), 0);
    }

    // The folder gets a new file and is read again: an update.
    disk.write("util/new.txt", "new");
    CommandResult second = runTavix({"read", disk.path()}, here);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "WORK:\tupdated\n");

    CommandResult found = runTavix({"find", "--comment", "FIRST FILE"}, here);
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out.substr(0, found.out.find('\t')), "WORK:\\README.TXT");
    EXPECT_EQ(found.out.substr(found.out.rfind('\t', found.out.rfind('\t') - 1)),
              "\tthe first file to read\tWORK:/readme.txt\n");
    CommandResult names = runTavix({"find", "*.txt"}, here);
    EXPECT_EQ(names.status, 0);
    EXPECT_NE(names.out.find("WORK:\\UTIL\\NEW.TXT\t3\t"), std::string::npos) << names.out;
    EXPECT_NE(names.out.find("WORK:\\README.TXT\t10\t"), std::string::npos) << names.out;
}

}  // namespace

namespace {

// A new user's folder of long and accented names, read with tavix read: each
// file is found by the name the user gave it, from the shell and on the
// browse screen, whose info window shows the name.
TEST(CommandLineE2e, FilesWithLongAndAccentedNamesAreFoundByTheirOwnNames) {
    TempDir disk, work;
    disk.write("Holiday Photos/Beach at Sunset.jpeg", "jpeg");
    disk.write("Holiday Photos/caf\xC3\xA9 cr\xC3\xA8me.txt", "menu");
    disk.write("notes for \xC3\x85sa.txt", "notes");
    CommandOptions here{.workDir = work.path()};
    CommandResult read = runTavix({"read", disk.path(), "--label", "photos"}, here);
    ASSERT_EQ(read.status, 0) << read.err;

    // From the shell, by the names as given, in any case of a to z.
    const std::pair<const char*, const char*> finds[] = {
        {"beach*", "PHOTOS:/Holiday Photos/Beach at Sunset.jpeg\n"},
        {"*cr\xC3\xA8me*", "PHOTOS:/Holiday Photos/caf\xC3\xA9 cr\xC3\xA8me.txt\n"},
        {"notes for \xC3\x85sa.txt", "PHOTOS:/notes for \xC3\x85sa.txt\n"},
        {"holiday photos", "PHOTOS:/Holiday Photos\n"},
    };
    for (const auto& [mask, longPath] : finds) {
        CommandResult found = runTavix({"find", mask}, here);
        EXPECT_EQ(found.status, 0) << mask << found.err;
        ASSERT_NE(found.out.rfind('\t'), std::string::npos) << mask;
        EXPECT_EQ(found.out.substr(found.out.rfind('\t') + 1), longPath) << mask;
    }

    // On the screen: View, the info window, Find by file name with the
    // beginning of the accented name.
    TmuxSession session({.args = {"catalog.cat"}, .workDir = work.path()});
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(readOfferedCatalog(session)) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "V", [&] { return session.line(1).find("Entries:") != std::string::npos; }))
        << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "I", [&] { return session.contains(" Volume:"); })) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "F", [&] { return session.contains("search Filenames Comments or Size"); }))
        << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "F", [&] { return session.contains("enter search string: "); }))
        << session.dump();
    ASSERT_TRUE(typeIntoEditor(session, "caf\xC3\xA9", 24, 22)) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Enter", [&] {
        return session.text(9, 33, 22) == "Name  : caf\xC3\xA9 cr\xC3\xA8me.txt";
    })) << session.dump();
    EXPECT_EQ(session.text(5, 41, 9), "\\HOLIDA~1") << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Escape", [&] { return session.contains(kMainMenuFirstLine); }))
        << session.dump();
    ASSERT_TRUE(quitFromMainMenu(session)) << session.dump();
    EXPECT_EQ(session.exitCode(), 0);
}

}  // namespace
