// Reading a volume in the real program: a fixture folder mapped as drive A:
// with a label, read with U, A, Enter, read again and updated with U, and
// the catalog written and compared line by line; a tree whose paths run
// past 80 characters, browsed and written.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#include "platform/files/text_file.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace {

TEST(ReaderE2e, AVolumeReadThenUpdatedAndWritten) {
    TempDir disk;
    disk.write(".tavix-label", "WORK\n");
    disk.write("readme.txt", "0123456789");
    disk.write("util/x.com", "12345");
    ASSERT_TRUE(setTestDate(disk.file("readme.txt")));
    ASSERT_TRUE(setTestDate(disk.file("util/x.com")));
    ASSERT_TRUE(setTestDate(disk.file("util")));

    TempDir work;
    // The catalog's lines as a host that tells no volume's identity writes
    // them (one that does adds the volume's to the trailer).
    TmuxSession session({.args = {"e2e.cat"},
                         .env = {{"TAVIX_DRIVE_A", disk.path()}, {"TAVIX_IDENTIFY", "0"}},
                         .workDir = work.path()});
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(reachMainMenu(session)) << session.dump();

    // U, A, Enter: the volume WORK is read.
    ASSERT_TRUE(sendKeyUntil(session, "U", [&] { return session.contains("Read disks into catalog"); }))
        << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "A", [&] { return session.text(9, 29, 1) == "A"; })) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Enter", [&] { return session.text(8, 29, 12) == "WORK        "; }))
        << session.dump();

    // Again: the volume exists, U updates it.
    ASSERT_TRUE(sendKeyUntil(session, "Enter", [&] { return session.contains("Volume WORK: already exists."); }))
        << session.dump();
    EXPECT_NE(session.line(14).find("U: Update WORK: in E2E.CAT"), std::string::npos) << session.dump();
    EXPECT_NE(session.line(15).find("L: Label diskette in drive A"), std::string::npos) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "U", [&] { return session.contains("Press A-D to select source drive"); }))
        << session.dump();

    // Esc back to the menu, W, Enter: the catalog is written.
    ASSERT_TRUE(sendKeyUntil(session, "Escape", [&] { return session.contains(kMainMenuFirstLine); }))
        << session.dump();
    ASSERT_TRUE(writeOfferedCatalog(session)) << session.dump();
    ASSERT_TRUE(quitFromMainMenu(session)) << session.dump();
    EXPECT_EQ(session.exitCode(), 0);

    std::string file = work.read("E2E.CAT");
    std::vector<std::string> lines = linesOf(file);
    ASSERT_EQ(lines.size(), 15u) << file;
    // The volume: attribute 18h, the free bytes of the disk, no comment, the
    // only volume, with directories.
    const std::string& volume = lines[0];
    EXPECT_TRUE(std::regex_match(volume, std::regex("24 +[0-9]+ 0 FFTWORK:\r"))) << volume;
    const std::vector<std::string> rest = {
        "0        0 0 TTT\r",           // the directory made last stands first
        "WORK:\\UTIL\r",
        "32        5 4706 FFFX.COM\r",
        "0        0 0 TFT\r",           // the top directory
        "WORK:\r",
        "32       10 4706 FTFREADME.TXT\r",
        "16       -1 4706 FFFUTIL\r",
    };
    for (size_t i = 0; i < rest.size(); ++i) EXPECT_EQ(lines[i + 1], rest[i]) << i;
    // Then the trailer with the host's own names, in small letters: the
    // checksum of every byte before its mark, and of its own lines.
    const size_t mark = file.find("\r\n\x1A\r\n") + 2;
    const size_t ending = file.find("E 4 ");
    ASSERT_NE(ending, std::string::npos) << file;
    const std::vector<std::string> trailer = {
        "\x1A\r",
        "TAVIX-TRAILER 1 6 " + std::to_string(textChecksumOf(file.substr(0, mark))) + "\r",
        "N 2 /util\r",
        "N 3 x.com\r",
        "N 5 readme.txt\r",
        "N 6 util\r",
        "E 4 " + std::to_string(textChecksumOf(file.substr(mark + 3, ending - mark - 3))) + "\r",
    };
    for (size_t i = 0; i < trailer.size(); ++i) EXPECT_EQ(lines[i + 8], trailer[i]) << i;
    EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
}

TEST(ReaderE2e, DirectoriesWhosePathsDifferPast80CharactersStayApart) {
    // DEEP:\DIRNAME1\...\DIRNAME8 is 77 characters: the paths of ALPHA1
    // and ALPHA2 below it differ only in their 84th.
    TempDir disk;
    disk.write(".tavix-label", "DEEP\n");
    const std::string deep = "DIRNAME1/DIRNAME2/DIRNAME3/DIRNAME4/DIRNAME5/DIRNAME6/DIRNAME7/DIRNAME8";
    disk.write(deep + "/ALPHA1/ONE.TXT", "1");
    disk.write(deep + "/ALPHA2/TWO.TXT", "22");
    disk.write(deep + "/ALPHA2/THREE.TXT", "333");

    TempDir work;
    TmuxSession session({.args = {"deep.cat"}, .env = {{"TAVIX_DRIVE_A", disk.path()}}, .workDir = work.path()});
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(reachMainMenu(session)) << session.dump();
    ASSERT_TRUE(readDriveA(session, "DEEP")) << session.dump();

    // V, I: the catalog list (the newest directory first: THREE.TXT,
    // TWO.TXT, ONE.TXT, ALPHA1, ALPHA2, ...) with the info window, whose
    // Path line shows the end of each path.
    ASSERT_TRUE(sendKeyUntil(session, "V", [&] { return session.line(1) == "     Entries: 13"; })) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "I", [&] { return session.text(3, 35, 9) == "THREE.TXT"; })) << session.dump();
    EXPECT_EQ(session.text(5, 41, 37), "...\\DIRNAME6\\DIRNAME7\\DIRNAME8\\ALPHA2")
        << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Down", [&] { return session.text(3, 35, 7) == "TWO.TXT"; })) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Down", [&] { return session.text(3, 35, 7) == "ONE.TXT"; })) << session.dump();
    EXPECT_EQ(session.text(5, 41, 37), "...\\DIRNAME6\\DIRNAME7\\DIRNAME8\\ALPHA1")
        << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Down", [&] { return session.text(3, 35, 6) == "ALPHA1"; })) << session.dump();

    // D on ALPHA1: its own file, not ALPHA2's.
    ASSERT_TRUE(sendKeyUntil(session, "D", [&] { return session.line(1) == "     Entries: 1"; })) << session.dump();
    EXPECT_EQ(session.text(4, 3, 20), "    1. ONE.TXT      ") << session.dump();
    EXPECT_FALSE(session.contains("TWO.TXT")) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Escape", [&] { return session.line(1) == "     Entries: 13"; }))
        << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Down", [&] { return session.text(3, 35, 6) == "ALPHA2"; })) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "D", [&] { return session.line(1) == "     Entries: 2"; })) << session.dump();
    EXPECT_EQ(session.text(4, 3, 20), "    1. THREE.TXT    ") << session.dump();
    EXPECT_EQ(session.text(5, 3, 20), "    2. TWO.TXT      ") << session.dump();

    // W from the browse screen: each path is written whole.
    ASSERT_TRUE(sendKeyUntil(session, "Escape", [&] { return session.line(1) == "     Entries: 13"; }))
        << session.dump();
    ASSERT_TRUE(writeOfferedCatalog(session)) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Escape", [&] { return session.contains(kMainMenuFirstLine); }))
        << session.dump();
    ASSERT_TRUE(quitFromMainMenu(session)) << session.dump();
    std::string file = work.read("DEEP.CAT");
    std::string dosDeep = "DEEP:\\" + deep;
    for (char& c : dosDeep)
        if (c == '/') c = '\\';
    EXPECT_NE(file.find("\r\n" + dosDeep + "\\ALPHA1\r\n32        1 "), std::string::npos) << file;
    EXPECT_NE(file.find("\r\n" + dosDeep + "\\ALPHA2\r\n32        3 "), std::string::npos) << file;
}

// A label and a comment typed as one burst each (a fast typist, a slow
// link, a paste tool that types): every key reaches the field, in order.
// Each burst is sent once the field's editor shows its cursor, that is once
// it waits for keys.
TEST(ReaderE2e, ALabelAndACommentTypedInOneBurstArriveWhole) {
    TempDir disk;
    disk.write("readme.txt", "0123456789");
    TempDir work;
    TmuxSession session({.args = {"burst.cat"}, .env = {{"TAVIX_DRIVE_A", disk.path()}}, .workDir = work.path()});
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(reachMainMenu(session)) << session.dump();
    auto editorAt = [&](int row, int col) {
        return [&session, row, col] {
            return session.paneFormat("#{cursor_flag} #{cursor_y} #{cursor_x}") ==
                   "1 " + std::to_string(row - 1) + " " + std::to_string(col - 1);
        };
    };

    ASSERT_TRUE(sendKeyUntil(session, "U", [&] { return session.contains("Read disks into catalog"); }))
        << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "A", [&] { return session.text(9, 29, 1) == "A"; })) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Enter", editorAt(14, 41))) << session.dump();
    EXPECT_TRUE(session.contains("This volume has no label")) << session.dump();
    session.sendText("photos");
    ASSERT_TRUE(session.waitUntil([&] { return session.text(14, 41, 7) == "photos "; })) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Enter", [&] { return session.contains("Write label to disk? (Y/N)"); }))
        << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "N", [&] { return session.text(8, 29, 12) == "PHOTOS      "; }))
        << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Escape", [&] { return session.contains(kMainMenuFirstLine); }))
        << session.dump();

    ASSERT_TRUE(sendKeyUntil(session, "V", [&] { return session.contains("README.TXT"); })) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "C", editorAt(11, 35))) << session.dump();
    session.sendText("read me first");
    ASSERT_TRUE(session.waitUntil([&] { return session.text(11, 35, 14) == "read me first "; })) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Enter", [&] { return session.paneFormat("#{cursor_flag}") == "0"; }))
        << session.dump();
    ASSERT_TRUE(writeOfferedCatalog(session)) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Escape", [&] { return session.contains(kMainMenuFirstLine); }))
        << session.dump();
    ASSERT_TRUE(quitFromMainMenu(session)) << session.dump();
    std::string file = work.read("BURST.CAT");
    EXPECT_NE(file.find("FFTPHOTOS:\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("README.TXT\r\nread me first\r\n"), std::string::npos) << file;
}

}  // namespace
